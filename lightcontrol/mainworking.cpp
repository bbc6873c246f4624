/*
 * Puts the main and dialog panel records, the shared flags and the spectrum state back to their
 * starting values and fills the operations table that other modules call through. It also forwards
 * text that arrives for output into the cyclic buffer. Table counts and entries are changed only
 * while `MainWork.tablesLock` is held, so code that takes the same lock never sees a half-cleared
 * table.
 */
#include "mainworking.h"

#include "bworking.h"
#include "cyclic.h"
#include "debugwork.h"
#include "envelop.h"
#include "logfile.h"

struct MainWork MainWork;

namespace {

// Zeroes the three counts and resets every slot of the groups, periodic and replies arrays to its
// default value, so no stale entry is left beyond a count that grows again later.
void clearTables(PanelWork* record) {
    record->groupCount = 0;
    record->replyCount = 0;
    record->periodicCount = 0;
    for (auto& group : record->groups) {
        group = CommandGroup{};
    }
    for (auto& group : record->periodic) {
        group = PeriodicGroup{};
    }
    for (auto& binding : record->replies) {
        binding = ReplyBinding{};
    }
}

void clearQueue(PanelWork* record) {
    for (auto& slot : record->queue) {
        slot.store(0);
    }
}

void clearRawSend(PanelWork* record) {
    for (auto& slot : record->rawSend) {
        slot.store(0);
    }
}

} // namespace

// The main record's tables are cleared in full, but the dialog record only gets its group and
// reply counts zeroed. Its entries stay in place and count as empty only because the counts are 0.
void MainWorking_INIT_POINTERS(void) {
    PanelWork* main = &MainWork.mainRecord;
    PanelWork* dialog = &MainWork.dialogRecord;
    {
        std::lock_guard<std::mutex> guard(MainWork.tablesLock);
        main->panel.store(0);
        main->sendAll.store(0);
        clearTables(main);
        main->owner = nullptr;
        clearQueue(main);
        clearRawSend(main);
    }

    MainWork.exposeTime.store(-1);
    MainWork.ledCount.store(0);
    MainWork.ledLeftPixCtrl = 0;

    MainWorkingOperations& ops = MainWork.operations;
    ops.InitAllControls = MainWorking_InitAllControls;
    ops.InitAllControlsBegin = MainWorking_InitAllControlsBegin;
    ops.ArriveOutBuf = MainWorking_ArriveOutBuf;
    ops.SendInComands = MainWorking_SendInComands;
    ops.GetCtrlValAsInt = MainWorking_GetCtrlValAsInt;
    ops.GetCtrlValAsChar = MainWorking_GetCtrlValAsChar;
    ops.SetCtrlValAsChar = MainWorking_SetCtrlValAsChar;
    ops.CheckVersionStatus = MainWorking_CheckVersionStatus;
    ops.GetIdCtrlFromName = MainWorking_GetIdCtrlFromName;
    ops.BrowseCB = MainWorking_BrowseCB;
    ops.QuitCallback = MainWorking_QuitCallback;
    ops.CallBackAllIN = MainWorking_CallBackAllIN;
    ops.Resize = MainWorking_Resize;
    ops.DEBUG_OPT = MainWorking_DEBUG_OPT;
    ops.Mapping = MainWorking_Mapping;
    ops.CloseOtherPanel = MainWorking_CloseOtherPanel;
    ops.InitOtherPanel = MainWorking_InitOtherPanel;

    MainWork.pollPeriodMs.store(0);
    MainWork.stop.store(0);
    MainWork.identified.store(0);
    MainWork.sendEnabled.store(1);
    MainWork.masterCtrl.store(0);
    MainWork.sendThreadRunning.store(0);
    MainWork.receiveThreadRunning.store(0);

    dialog->panel.store(0);
    {
        std::lock_guard<std::mutex> guard(MainWork.tablesLock);
        dialog->groupCount = 0;
        dialog->replyCount = 0;
    }
    dialog->sendAll.store(0);

    DebugWork_ClosePanel(&DebugWork);

    clearRawSend(dialog);
    clearQueue(dialog);
    clearRawSend(main);

    // Both records point back to `MainWork` only after their tables and queues are cleared.
    main->owner = &MainWork;
    dialog->owner = &MainWork;

    B_working_INIT_POINTERS(&B_work);

    SpectrumParam.library = nullptr;
    SpectrumParam.state.store(SPECTRUM_STATE_NONE);
    SpectrumParam.event = nullptr;
    SpectrumParam.threadStarted.store(0);
    UsingCritical.created.store(0);
}

// Only the low 8 bits of len are passed on: a len of 300 writes 300 & 0xFF = 44 bytes.
void MainWorking_ArriveOutBuf(int /*ignored*/, const char* text, unsigned len) {
    CYCLIC_Write(&BufWork, text, len & 0xFFu);
}
