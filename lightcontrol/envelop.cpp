#include "envelop.h"

#include <cstring>

struct SpectrumParam SpectrumParam;
struct UsingCriticalLock UsingCritical;

namespace {

bool beginsWith(const char* name, const char* text) {
    return std::strncmp(name, text, std::strlen(text)) == 0;
}

} // namespace

// Loading the spectrometer library, the start controls ("SPC_1", "SPC_2"), the band-power buttons and
// the spectrum thread are not built yet: the start controls get no callback, as with a library
// that cannot be loaded. The parameter controls are bound so that a measurement run finds them.
void Envelop_InitSpecParams(const char* name, PanelWork* /*record*/, int control) {
    if (name == nullptr) {
        return;
    }
    if (beginsWith(name, "SPC_PREF")) {
        SpectrumParam.prefixCtrl = control;
        return;
    }
    const std::size_t length = std::strlen(name);
    const char last = length > 0 ? name[length - 1] : '\0';
    const int channel = last == '0' ? 0 : last == '1' ? 1 : -1;
    if (channel >= 0) {
        static const struct {
            const char* key;
            int param;
        } params[] = {{"SPC_DRK", SPECTRUM_PARAM_DARK},
                      {"SPC_SCN_AVRG", SPECTRUM_PARAM_AVERAGE},
                      {"SPC_DTCT", SPECTRUM_PARAM_NONLINEAR},
                      {"SPC_INT_TIM", SPECTRUM_PARAM_INT_TIME},
                      {"SPC_BXWDITH", SPECTRUM_PARAM_BOX_WIDTH}};
        for (const auto& p : params) {
            if (std::strstr(name, p.key) != nullptr) {
                SpectrumParam.paramCtrl[p.param][channel] = control;
            }
        }
    }
    // The cycles and wait controls carry no channel digit.
    if (std::strstr(name, "SPC_SYCL") != nullptr) {
        SpectrumParam.cyclesCtrl = control;
    }
    if (std::strstr(name, "SPC_TIMEBT") != nullptr) {
        SpectrumParam.waitCtrl = control;
    }
    // Emptied, not released: the array stays with whoever took the names of the last run.
    SpectrumParam.runFiles.count = 0;
    SpectrumParam.runFiles.capacity = 0;
    SpectrumParam.runFiles.names = nullptr;
}

// No library is loaded and no spectrum thread started yet: only the stop flag is set.
void MainWorking_CloseSpectrum(void) {
    SpectrumParam.stop.store(1);
}
