// The spectrum panel when the spectrometer library cannot be used: built once beside no library and
// once beside one that lacks a function; both must behave as without a spectrometer.

#include "enginefixture.h"

#include "envelop.h"

// SPECTRA_LOAD_SUITE names the build: NoLibrary or LackingLibrary.
class SPECTRA_LOAD_SUITE : public EngineTest {};

TEST_F(SPECTRA_LOAD_SUITE, TheSpectrumPanelIsAnOrdinaryPanel) {
    EXPECT_EQ(Envelop_LoadSpectInitFunc(), 0);
    EXPECT_EQ(SpectrumParam.library, nullptr);
    EXPECT_EQ(SpectrumParam.Tarnwell_INIT, nullptr);
    EXPECT_EQ(SpectrumParam.Tarnwell_GetSpectrum, nullptr);

    const int panel = decodeMain("MAINUISPECTRA.UIR");
    EXPECT_EQ(SpectrumParam.state.load(), SPECTRUM_STATE_NONE);
    EXPECT_EQ(callbackOf(panel, "SPC_1"), nullptr);
    EXPECT_EQ(callbackOf(panel, "SPC_2"), &Envelop_SpectrumAdd);
    EXPECT_EQ(SpectrumParam.paramCtrl[SPECTRUM_PARAM_DARK][1], id(panel, "SPC_DRK1"));
    EXPECT_EQ(SpectrumParam.threadStarted.load(), 0);
    EXPECT_EQ(UsingCritical.created.load(), 0);

    // The background button acts only with a spectrometer; nothing is shown.
    cvi::headless::commit(panel, id(panel, "SPC_2"));
    cvi::headless::commit(panel, id(panel, "SPC_1"));
    EXPECT_EQ(SpectrumParam.state.load(), SPECTRUM_STATE_NONE);
    EXPECT_TRUE(cvi::headless::popupHistory().empty());
    // The queue works without the lock.
    EXPECT_EQ(MainWorking_AddToBuf(&MainWork.mainRecord, "4_P_SPC"), 1);

    MainWorking_CloseSpectrum();
    EXPECT_EQ(SpectrumParam.stop.load(), 1);
    EXPECT_EQ(SpectrumParam.event.load(), nullptr);
}
