#include "portcombo_shutdown.h"

#include "envelop.h"
#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"
#include "portcombo.h"
#include "portwork.h"

#include "cvi/utility.h"

void PortCombo_CloseAll(void) {
    // Marked before the first step: the writes below serve pending events, and an Exit click
    // among them must not start the sequence a second time.
    if (PortComboWork.shutdownDone.exchange(1) != 0) {
        return;
    }
    PortWork.closing.store(1);
    MainWorking_CloseSpectrum();
    GraphWork.running.store(0);
    MainWork.stop.store(1);
    // The two waits let the send and receive threads finish their current 50 ms cycle before the
    // port closes and the pacing variable goes.
    PortWork_Write(&PortWork, "O:0", PORTWORK_NO_PACING);
    Delay(0.2);
    PortWork_Write(&PortWork, "I:", PORTWORK_NO_PACING);
    Delay(0.2);
    LogFile_Close(&LogWork);
    PortWork_Close(&PortWork);
    StatusWriteFinish();
}

int CVICALLBACK PortCombo_ExitCallBak(int /*panel*/, int /*control*/, int event, void* /*callbackData*/,
                                      int /*eventData1*/, int /*eventData2*/) {
    if (event == EVENT_COMMIT) {
        PortCombo_CloseAll();
        QuitUserInterface(0);
    }
    return 0;
}
