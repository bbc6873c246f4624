// The secondary dialog as the engine's second panel record.
#include "mainworking.h"

#include "debugwork.h"

int MainWorking_InitOtherPanel(struct MainWork* engine, struct MenuWorking* menu, int panel) {
    // A dialog that failed to load must not leave the record marked as open.
    if (engine == nullptr || panel < 1) {
        return 0;
    }
    PanelWork* dialog = &engine->dialogRecord;
    {
        std::lock_guard<std::mutex> guard(engine->tablesLock);
        dialog->groupCount = 0;
        dialog->replyCount = 0;
        for (auto& group : dialog->groups) {
            group = CommandGroup{};
        }
    }
    dialog->owner = engine;
    dialog->panel.store(panel);
    return engine->operations.InitAllControls(dialog, panel, menu);
}

void MainWorking_CloseOtherPanel(struct MainWork* engine) {
    if (engine == nullptr) {
        return;
    }
    PanelWork* dialog = &engine->dialogRecord;
    dialog->panel.store(0);
    {
        std::lock_guard<std::mutex> guard(engine->tablesLock);
        dialog->groupCount = 0;
        dialog->replyCount = 0;
    }
    dialog->sendAll.store(0);
    DebugWork_ClosePanel(&DebugWork);
    for (auto& slot : dialog->rawSend) {
        slot.store(0);
    }
    for (auto& slot : dialog->queue) {
        slot.store(0);
    }
}
