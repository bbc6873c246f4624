// Control-name decoding: what a panel's constant names make of its panel record.
#include "mainworking.h"

#include "bworking.h"
#include "ctrlaccess.h"
#include "envelop.h"
#include "graphworking.h"
#include "logfile.h"
#include "mainworking_product.h"
#include "menustruct.h"
#include "portcombo.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// The first occurrence begins at character 3 (a later one does not count).
bool at3(const char* name, const char* text) {
    // Example: for "A_F_XY_IN" the first "_IN" is found at character 6, so the test is false. For
    // "A_F_INW_2" it stands at 3, so the test is true.
    const char* found = std::strstr(name, text);
    return found != nullptr && found - name == 3;
}

// The control id itself is the pointer value, not an address, so the callback data needs no
// storage that outlives the decode.
void* asData(int id) {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
}

// The tables of one decode. They are built here and installed into the record in one step
// under tablesLock, so the threads that read the record never see them half built.
struct DecodeTables {
    // Each count is the number of used entries at the front of its array below. Every add checks
    // it against the array's maximum first.
    int groupCount;
    int replyCount;
    int periodicCount;
    CommandGroup groups[MAINWORKING_MAX_GROUPS];
    PeriodicGroup periodic[MAINWORKING_MAX_PERIODIC];
    ReplyBinding replies[MAINWORKING_MAX_REPLIES];
};

// One decode of one panel. The calls run in order: decodeNames, then attachPrefixedControls (only
// after a complete first walk), then install, then nameStripChartTraces. Callbacks go onto the
// panel at once, while the tables reach the record only at install.
class Decoder {
public:
    // owner_ falls back to the global MainWork when the record has no owner. ops_ refers into that
    // engine's operations, so a Decoder must not outlive the engine.
    Decoder(PanelWork* record, int panel, struct MenuWorking* menu)
        : record_(record), panel_(panel), menu_(menu),
          owner_(record->owner != nullptr ? record->owner : &MainWork), ops_(owner_->operations) {}

    // The first walk over the controls: keywords, then the letter rules that build the command
    // groups, periodic groups and reply bindings. Returns false when a seventeenth group or an
    // eleventh binding ended decoding.
    bool decodeNames() {
        for (int control = ctrlaccess::firstControl(panel_); control > 0;
             control = ctrlaccess::nextControl(panel_, control)) {
            char name[MAINWORKING_NAME_SIZE];
            ctrlaccess::constantName(panel_, control, name);
            // The result is saved so that a control whose letter rules end decoding does not keep
            // the "_ONE" mark it may have just set.
            const int resultBefore = result_;
            // A keyword that claims the control (DEBUG_OPT, LGFIL, GRAPHUI, a plain GRAPH) skips
            // the letter rules for it.
            if (!applyKeywords(name, control)) {
                continue;
            }
            if (!applyLetterRules(name, control)) {
                result_ = resultBefore;
                return false;
            }
        }
        return true;
    }

    // The second walk: the prefixed controls attach to what the first one built (enable switches
    // and factors to their groups, on-demand marks, raw-text buttons, reply options, value links).
    void attachPrefixedControls() {
        // This walk looks letters up in the groups, periodic groups and bindings the first walk
        // built, so it cannot be merged into that walk.
        for (int control = ctrlaccess::firstControl(panel_); control > 0;
             control = ctrlaccess::nextControl(panel_, control)) {
            char name[MAINWORKING_NAME_SIZE];
            ctrlaccess::constantName(panel_, control, name);
            attachPrefixed(name, control);
        }
    }

    // Names the strip-chart traces after the labels of the 'D' field bindings.
    void nameStripChartTraces() {
        // Bindings with index -1 stand for whole lines and get no trace. A 'D' binding with index
        // k names trace k.
        for (int b = 0; b < t_.replyCount; ++b) {
            const ReplyBinding& binding = t_.replies[b];
            if (binding.letter == 'D' && binding.index >= 0) {
                const std::string label = ctrlaccess::labelText(panel_, binding.ctrl);
                GraphWorking_InitName(&GraphWork, label.c_str(), binding.index);
            }
        }
    }

    // Whole arrays are copied, so slots beyond the counts hold the zeroes of t_'s
    // value-initialisation. Entries keep their positions, which the pointers handed to Mapping in
    // the second walk rely on.
    void install() {
        std::lock_guard<std::mutex> guard(owner_->tablesLock);
        record_->groupCount = t_.groupCount;
        record_->replyCount = t_.replyCount;
        record_->periodicCount = t_.periodicCount;
        std::memcpy(record_->groups, t_.groups, sizeof t_.groups);
        std::memcpy(record_->periodic, t_.periodic, sizeof t_.periodic);
        std::memcpy(record_->replies, t_.replies, sizeof t_.replies);
    }

    int result() const { return result_; }

private:
    void installCallback(int control, CtrlCallbackPtr callback, void* data) {
        InstallCtrlCallback(panel_, control, callback, data);
    }

    int intValue(int control) { return ctrlaccess::intValue(panel_, control); }

    // Keyword tests; false ends the work on this control for the first walk.
    bool applyKeywords(const char* name, int control) {
        // The record is the callback data, and no other rule applies to this control.
        if (ctrlaccess::contains(name, "DEBUG_OPT")) {
            installCallback(control, ops_.DEBUG_OPT, record_);
            return false;
        }
        // A caller that passes no menu gets no close binding for EXIT_PAGE.
        if (ctrlaccess::beginsWith(name, "EXIT_PAGE") && menu_ != nullptr) {
            installCallback(control, MenuStruct_CloseComit, menu_);
        }
        if (ctrlaccess::beginsWith(name, "SET_SOFTNAME")) {
            showSoftwareName(control);
        }
        // "LGFILE" also contains "LGFIL". It only sets the time column to 0 first and is then set
        // up like any LGFIL control.
        if (ctrlaccess::contains(name, "LGFIL")) {
            if (ctrlaccess::contains(name, "LGFILE")) {
                LogWork.timeColumn.store(0);
            }
            LogFile_Init(&LogWork, panel_, 0, name);
            installCallback(control, ops_.BrowseCB, &LogWork);
            return false;
        }
        if (ctrlaccess::contains(name, "LED_LEFTPIX")) {
            owner_->ledLeftPixCtrl = control;
        }
        // Only the exact name TIME counts. Its integer value becomes the poll period in
        // milliseconds.
        if (std::strcmp(name, "TIME") == 0) {
            owner_->pollPeriodMs.store(intValue(control));
        }
        if (ctrlaccess::beginsWith(name, "COM_POWER")) {
            // Without room for its binding the product selection could never find the ring, so a
            // ring that finds ten bindings in use gets nothing at all.
            if (t_.replyCount < MAINWORKING_MAX_REPLIES) {
                PortCombo_InputComboValues(panel_, control);
                t_.replies[t_.replyCount++] = ReplyBinding{'-', 'S', 0, 0, control, 0};
                installCallback(control, MainWorking_COMSELECT_ONLY, record_);
            }
        }
        if (ctrlaccess::contains(name, "RESIZE_")) {
            installCallback(control, ops_.Resize, record_);
        }
        // "SAVE2_LOAD" does not begin with "SAVE_LOAD", so a control matches at most one of these
        // two tests. Either one sets sendAll.
        if (ctrlaccess::beginsWith(name, "SAVE2_LOAD")) {
            record_->sendAll.store(1);
            installCallback(control, MainWorking_SaveAndReload2, record_);
        }
        if (ctrlaccess::beginsWith(name, "SAVE_LOAD")) {
            record_->sendAll.store(1);
            installCallback(control, MainWorking_SaveAndReload, record_);
        }
        // Graph controls are set up only while GraphWork.setUp is zero. GRAPH_SPC still goes on to
        // the letter rules, the others stop here.
        if (ctrlaccess::contains(name, "GRAPH") && GraphWork.setUp.load() == 0) {
            if (ctrlaccess::contains(name, "GRAPH_SPC")) {
                GraphWorking_InitAndUI(&GraphWork, panel_, control, -1, 50, 50, name);
            } else if (ctrlaccess::contains(name, "GRAPHUI")) {
                GraphWorking_InitAndUI(&GraphWork, panel_, control, -1, 50, 50, name);
                return false;
            } else {
                GraphWorking_Init(&GraphWork, panel_, control, -1, 50, 50, name);
                return false;
            }
        }
        return true;
    }

    // The main window's title; before the first connect the main panel is known to the menu
    // module only.
    void showSoftwareName(int control) {
        int mainPanel = owner_->mainRecord.panel.load();
        if (mainPanel <= 0 && menu_ != nullptr) {
            mainPanel = menu_->mainPanel;
        }
        if (mainPanel <= 0) {
            return;
        }
        const std::string title = ctrlaccess::panelTitle(mainPanel);
        ctrlaccess::setText(panel_, control, title.c_str());
    }

    // Letter rules; false: decoding ends at once.
    bool applyLetterRules(const char* name, int control) {
        // result_ becomes the function's return value. The connect code sends the one-time
        // commands only when it is 1.
        if (ctrlaccess::contains(name, "_ONE")) {
            result_ = 1;
        }
        // While sendEnabled is 0, the receive thread skips the dispatch of every identified line.
        if (ctrlaccess::contains(name, "2_ALL")) {
            owner_->sendEnabled.store(0);
            owner_->masterCtrl.store(control);
            installCallback(control, ops_.CallBackAllIN, record_);
        }
        // SPC_ controls skip the _AL0, _IN, _OUT and B_OUD_ rules entirely.
        if (ctrlaccess::beginsWith(name, "SPC_")) {
            Envelop_InitSpecParams(name, record_, control);
            return true;
        }
        if (at3(name, "_AL0")) {
            periodicGroup(name, control);
        }
        if (at3(name, "_IN") && !parameter(name, control)) {
            return false;
        }
        if ((ctrlaccess::contains(name, "_OUT") || ctrlaccess::contains(name, "_OUO")) &&
            !replyBinding(name, control)) {
            return false;
        }
        if (ctrlaccess::beginsWith(name, "B_OUD_")) {
            // The character after "B_OUD_" is taken as a digit. For example, "B_OUD_3" gives 3.
            B_working_InitB_Command(&B_work, record_, control, name[6] - '0');
        }
        return true;
    }

    // When the periodic table is full, the control is dropped without ending the decode, unlike a
    // full group or reply table.
    void periodicGroup(const char* name, int control) {
        if (t_.periodicCount >= MAINWORKING_MAX_PERIODIC) {
            return;
        }
        PeriodicGroup& group = t_.periodic[t_.periodicCount];
        group.letter = name[0];
        group.type[0] = name[2];
        group.ctrl[0] = control;
        group.waitAck = 0;
        group.factor[0] = 0.0f;
        // The period is read from the control just stored at parameter 0 of this group.
        group.periodMs = ops_.GetCtrlValAsInt(panel_, 0, &group);
        group.nextDue = 0;
        ++t_.periodicCount;
    }

    // Layout: letter at 0, type at 2, "_IN" at 3, mode at 6, index from 8. For "A_F_INW_2": letter
    // A, type F, mode W, index 2, so waitAck is 1, the group is on demand and the control gets
    // MainWorking_CallBackSetSend.
    bool parameter(const char* name, int control) {
        const std::size_t length = std::strlen(name);
        const char letter = name[0];
        const char mode = length > 6 ? name[6] : '\0';
        const int index = length >= 9 ? ctrlaccess::decimalAt(name + 8) : 0;
        // An invalid index skips only this control; decoding goes on.
        if (!mainworking::validParamIndex(index)) {
            return true;
        }
        int g = -1;
        // A name shorter than 9 characters gets index 0 and is never joined to an existing group,
        // so each such name opens a group of its own.
        if (length >= 9) {
            for (int i = 0; i < t_.groupCount; ++i) {
                if (t_.groups[i].letter == letter) {
                    g = i;
                    break;
                }
            }
        }
        const bool isNew = g < 0;
        if (isNew) {
            if (t_.groupCount >= MAINWORKING_MAX_GROUPS) {
                // A new group with the table full ends the whole decode.
                return false;
            }
            g = t_.groupCount;
        }
        CommandGroup& group = t_.groups[g];
        group.letter = letter;
        group.type[index] = name[2];
        group.ctrl[index] = control;
        // waitAck is overwritten by each parameter of the group, so the last one decoded decides
        // it. The flags below only accumulate.
        group.waitAck = (mode == 'W' || mode == 'R') ? 1 : 0;
        group.factor[index] = 1.0f;
        if (isNew) {
            ++t_.groupCount;
        }
        if (mode == 'W' || mode == 'Q') {
            group.flags |= MAINWORKING_FLAG_ON_DEMAND;
            installCallback(control, MainWorking_CallBackSetSend, record_);
        } else {
            if (mode == 'L') {
                group.flags |= MAINWORKING_FLAG_SEND_TWICE;
            }
            installCallback(control, ops_.CallBackAllIN, record_);
        }
        return true;
    }

    // For "T_S_OUT_1" the index is 1, which the receive side shows as field 1: characters 7 to 11
    // of the line. A name under 9 characters gives -1, a whole-line binding. With "_OUO", the
    // line's second character is compared with the index instead.
    bool replyBinding(const char* name, int control) {
        const std::size_t length = std::strlen(name);
        const int index = length >= 9 ? ctrlaccess::decimalAt(name + 8) : -1;
        if (t_.replyCount >= MAINWORKING_MAX_REPLIES) {
            return false;
        }
        t_.replies[t_.replyCount++] =
            ReplyBinding{name[0], name[2], index, ctrlaccess::contains(name, "_OUO") ? 1 : 0, control, 0};
        return true;
    }

    int findGroup(char letter) const {
        for (int g = 0; g < t_.groupCount; ++g) {
            if (t_.groups[g].letter == letter) {
                return g;
            }
        }
        return -1;
    }

    // The index of a "1_" or "5_" name: from character 10 when the inner name has 9 characters.
    static int innerIndex(const char* name) {
        return std::strlen(name + 2) >= 9 ? ctrlaccess::decimalAt(name + 10) : 0;
    }

    // The prefixes cannot overlap: "5O_" does not begin with "5_", and each test is made
    // independently.
    void attachPrefixed(const char* name, int control) {
        const char* inner = name + 2;
        if (ctrlaccess::beginsWith(name, "1_")) {
            enableControl(name, control);
        }
        if (ctrlaccess::beginsWith(name, "9_")) {
            rawTextButton(name, control);
        }
        if (ctrlaccess::beginsWith(name, "4_")) {
            // Every group of that letter is marked, and the callback is installed even when no
            // group matches.
            for (int g = 0; g < t_.groupCount; ++g) {
                if (t_.groups[g].letter == name[2]) {
                    t_.groups[g].flags |= MAINWORKING_FLAG_ON_DEMAND;
                }
            }
            installCallback(control, MainWorking_CallBackSetSend, record_);
        }
        if (ctrlaccess::beginsWith(name, "5_")) {
            const int g = findGroup(inner[0]);
            const int index = innerIndex(name);
            if (g >= 0 && mainworking::validParamIndex(index)) {
                double value = 0;
                ctrlaccess::readNumber(panel_, control, &value);
                t_.groups[g].factor[index] = static_cast<float>(value);
                // The pointer is taken into record_, not t_. Since install copies each group to
                // the same position, it ends up pointing at the installed factor.
                installCallback(control, ops_.Mapping, &record_->groups[g].factor[index]);
            }
        }
        if (ctrlaccess::beginsWith(name, "5O_")) {
            for (int b = 0; b < t_.replyCount; ++b) {
                if (t_.replies[b].letter == name[3]) {
                    // Only the first binding of the letter at character 3 gets the option,
                    // starting from the control's current value.
                    t_.replies[b].option = intValue(control);
                    installCallback(control, ops_.Mapping, &record_->replies[b].option);
                    break;
                }
            }
        }
        if (ctrlaccess::beginsWith(name, "6_")) {
            // The name after "6_" is resolved to a control id, and that id travels as the callback
            // data.
            const int target = ops_.GetIdCtrlFromName(record_, inner);
            if (target >= 1) {
                installCallback(control, MainWorking_UpdateValOtherCnrl, asData(target));
            }
        }
    }

    void enableControl(const char* name, int control) {
        const char letter = name[2];
        const int g = findGroup(letter);
        if (g >= 0) {
            const int index = innerIndex(name);
            if (!mainworking::validParamIndex(index)) {
                return;
            }
            CommandGroup& group = t_.groups[g];
            group.enableCtrl[index] = control;
            // The flag is read at this moment, so a "4_" control of the same letter that comes
            // later in panel order does not change the callback already chosen here.
            installCallback(control,
                            (group.flags & MAINWORKING_FLAG_ON_DEMAND) != 0 ? MainWorking_CallBackSetSend
                                                                            : ops_.CallBackAllIN,
                            record_);
            return;
        }
        // A letter without a command group falls back to the first periodic group of that letter.
        // A letter with neither is ignored.
        for (int p = 0; p < t_.periodicCount; ++p) {
            if (t_.periodic[p].letter == letter) {
                t_.periodic[p].enableCtrl[0] = control;
                return;
            }
        }
    }

    // The target is every control whose whole name first occurs in this name right after "9_";
    // installing each in turn leaves the last one in panel order, so only that one is installed.
    void rawTextButton(const char* name, int control) {
        int target = 0;
        for (int x = ctrlaccess::firstControl(panel_); x > 0; x = ctrlaccess::nextControl(panel_, x)) {
            char other[MAINWORKING_NAME_SIZE];
            ctrlaccess::constantName(panel_, x, other);
            const char* found = std::strstr(name, other);
            if (found != nullptr && found - name == 2) {
                target = x;
            }
        }
        if (target > 0) {
            installCallback(control, MainWorking_ControNmPointer, asData(target));
        }
    }

    PanelWork* record_;
    int panel_;
    struct MenuWorking* menu_;
    struct MainWork* owner_;
    const MainWorkingOperations& ops_;
    DecodeTables t_{};
    int result_ = 0;
};

} // namespace

// A null record yields 0. Otherwise the result is 1 when a "_ONE" control was decoded before any
// decode-ending control, and 0 if not.
int MainWorking_InitAllControls(PanelWork* record, int panel, struct MenuWorking* menu) {
    if (record == nullptr) {
        return 0;
    }
    Decoder decoder(record, panel, menu);
    const bool complete = decoder.decodeNames();
    if (complete) {
        decoder.attachPrefixedControls();
    }
    // Install runs even after an incomplete decode, so the record gets the tables built up to the
    // control that ended it. Only the trace naming is skipped then.
    decoder.install();
    if (complete) {
        decoder.nameStripChartTraces();
    }
    return decoder.result();
}
