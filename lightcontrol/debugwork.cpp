/*
 * Drives the debug window: it caches which panel and text box receive debug text, runs the "M:"
 * sweep through the port, and appends messages that come from the spectrum thread. The DEBUG_OPT
 * callback stores its own panel and that panel's first '3' binding through SetModeWork, then runs
 * the sweep straight away on the same thread. DebugWork_AddBuf checks the cached pair against the
 * secondary dialog and rebuilds it from that dialog's bindings when they differ.
 * DebugWork_ClosePanel empties the cache. The two helpers scan a panel record's reply bindings,
 * bounded both by replyCount and by the table's size.
 */
#include "debugwork.h"

#include "ctrlaccess.h"
#include "dateclock.h"
#include "mainworking.h"
#include "portwork.h"

#include "cvi/utility.h"

#include <cstdio>
#include <mutex>

struct DebugWork DebugWork;

namespace {

constexpr int kSweepTop = 1023; // highest value the sweep may send
// With a top of 1023, the last upward value is 1020, because 1040 would pass the top.
constexpr int kSweepStep = 20;

// The first '3' binding of the record: its control, and its option in *option. 0 when there is none.
int debugTextBox(const PanelWork& record, int* option) {
    // Both bounds are checked, so a replyCount larger than the table cannot index past it.
    for (int i = 0; i < record.replyCount && i < MAINWORKING_MAX_REPLIES; ++i) {
        if (record.replies[i].letter == '3') {
            if (option != nullptr) {
                *option = record.replies[i].option;
            }
            return record.replies[i].ctrl;
        }
    }
    return 0;
}

// The option of the '3' binding whose control is textBox; 0 when there is none.
int optionOf(const PanelWork& record, int textBox) {
    for (int i = 0; i < record.replyCount && i < MAINWORKING_MAX_REPLIES; ++i) {
        if (record.replies[i].letter == '3' && record.replies[i].ctrl == textBox) {
            return record.replies[i].option;
        }
    }
    return 0;
}

} // namespace

// Only panel is cleared. DebugWork_AddBuf treats panel 0 as no cache, so the stale ctrl is
// ignored.
void DebugWork_ClosePanel(struct DebugWork* record) {
    if (record != nullptr) {
        record->panel.store(0);
    }
}

int CVICALLBACK MainWorking_DEBUG_OPT(int panel, int control, int event, void* callbackData,
                                      int /*eventData1*/, int /*eventData2*/) {
    if (event != EVENT_COMMIT) {
        return 0;
    }
    const auto* record = static_cast<const PanelWork*>(callbackData);
    // Decoding and this callback both run on the user-interface thread, the only writer of the
    // tables: they are read here without the lock.
    const int textBox = record != nullptr ? debugTextBox(*record, nullptr) : 0;
    double value = 0;
    ctrlaccess::readNumber(panel, control, &value);
    // The control's double is truncated to int, but SetModeWork discards it. RunLoop runs
    // synchronously, so this callback returns only after every command has been written.
    SetModeWork(&DebugWork, ctrlaccess::truncToInt(value), panel, textBox);
    RunLoop(&DebugWork);
    return 0;
}

void SetModeWork(struct DebugWork* record, int /*value*/, int panel, int textBox) {
    if (record == nullptr) {
        return;
    }
    record->panel.store(panel);
    record->ctrl.store(textBox);
}

void RunLoop(struct DebugWork* record) {
    if (record == nullptr) {
        return;
    }
    const int panel = record->panel.load();
    const int textBox = record->ctrl.load();
    const double start = dateclock::now();
    int value = 0;
    int step = kSweepStep;
    // Trace: the values climb 0, 20, ..., 1020. At 1020, next is 1040 and passes the top, so value
    // becomes 1000 and step becomes -20. The values then descend to 0, where next is -20 and the
    // loop ends after M:0 has been sent.
    for (;;) {
        char command[32];
        std::snprintf(command, sizeof command, "M:%d", value);
        PortWork.Write(&PortWork, command, PORTWORK_NO_PACING);
        // The text box is written only when both ids are positive. The command is sent either way.
        if (panel > 0 && textBox > 0) {
            char line[96];
            std::snprintf(line, sizeof line, "%f  , %s \r\n   ", dateclock::now() - start, command);
            SetCtrlVal(panel, textBox, line);
        }
        const int next = value + step;
        if (next >= 0 && next <= kSweepTop) {
            value = next;
            continue;
        }
        if (next < 0) {
            break;
        }
        // The step is undone before its sign flips, so 1020 is not sent twice and the next command
        // is 1000.
        value -= step;
        step = -step;
    }
}

void DebugWork_AddBuf(struct DebugWork* record, struct MainWork* engine, const char* text, int stamp,
                      int newLine) {
    if (record == nullptr || engine == nullptr || text == nullptr) {
        return;
    }
    PanelWork* dialog = &engine->dialogRecord;
    const int dialogPanel = dialog->panel.load();
    int panel = record->panel.load();
    int textBox = record->ctrl.load();
    int option = 0;
    {
        // Called from the spectrum thread: the dialog's bindings are read under the tables lock.
        std::lock_guard<std::mutex> guard(engine->tablesLock);
        // The cache is rebuilt when it is empty, when it names a panel other than the dialog's
        // current one, or when it has no text box. When a rebuild finds no binding, or the engine
        // is stopped, the cache is cleared and the text is dropped.
        if (panel == 0 || panel != dialogPanel || textBox <= 0) {
            textBox = 0;
            if (dialog->replyCount >= 1 && engine->stop.load() == 0) {
                textBox = debugTextBox(*dialog, nullptr);
            }
            if (textBox <= 0) {
                record->panel.store(0);
                record->ctrl.store(0);
                return;
            }
            panel = dialogPanel;
            record->panel.store(panel);
            record->ctrl.store(textBox);
        }
        // The option is read under the lock with the bindings. A nonzero option means the view
        // must be restored after the append.
        option = optionOf(*dialog, textBox);
    }

    int firstLine = 0;
    if (option != 0) {
        // The first visible line is captured before any text is added, so that the append does not
        // move the view.
        GetCtrlAttribute(panel, textBox, ATTR_FIRST_VISIBLE_LINE, &firstLine);
    }
    if (stamp == 1) {
        char prefix[64];
        // The stamp is the seconds since engine->debugTimeOrigin. newLine only decides whether a
        // newline comes before it.
        std::snprintf(prefix, sizeof prefix, newLine != 0 ? "\n%f  ,    " : "%f  ,    ",
                      dateclock::now() - engine->debugTimeOrigin.load());
        SetCtrlVal(panel, textBox, prefix);
    }
    SetCtrlVal(panel, textBox, text);
    if (option != 0) {
        SetCtrlAttribute(panel, textBox, ATTR_FIRST_VISIBLE_LINE, firstLine);
    }
}
