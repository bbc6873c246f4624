// A spectrometer library for the tests: the seven functions, built as libHeliobank.so beside a test
// executable, plus probes through which a test sets the spectrum it hands out and reads what the
// program asked of it. Built with FAKEBANK_LACKING it leaves Tarnwell_FreeGraph out.

#include <map>
#include <mutex>
#include <string>
#include <vector>

#define EXPORT extern "C" __attribute__((visibility("default")))

namespace {

std::mutex lock; // protects everything below
std::map<std::string, int> calls;
int settings[5] = {};
std::vector<double> nm{240, 250, 400, 495, 500, 505, 506, 700, 701};
std::vector<double> counts{1, 2, 3, 4, 5, 6, 7, 8, 9};
double scale = 1; // each acquisition hands out counts x scale x (acquisitions so far) when ramping
bool ramp = false;
int acquisitions = 0;
std::vector<std::vector<double>*> handed;

void count(const char* name) {
    std::lock_guard<std::mutex> g(lock);
    ++calls[name];
}

} // namespace

EXPORT int Tarnwell_INIT(void) {
    count("Tarnwell_INIT");
    return 1;
}
EXPORT int Tarnwell_Open(void) {
    count("Tarnwell_Open");
    return 1;
}
EXPORT int Tarnwell_Close(void) {
    count("Tarnwell_Close");
    return 1;
}
EXPORT int Tarnwell_SpectrumInit(int dark, int average, int nonlinear, int integrationUs, int boxWidth) {
    count("Tarnwell_SpectrumInit");
    std::lock_guard<std::mutex> g(lock);
    const int s[5] = {dark, average, nonlinear, integrationUs, boxWidth};
    for (int i = 0; i < 5; ++i) {
        settings[i] = s[i];
    }
    return 1;
}
EXPORT int Tarnwell_GetSpectrum(void) {
    count("Tarnwell_GetSpectrum");
    std::lock_guard<std::mutex> g(lock);
    ++acquisitions;
    return 1;
}
EXPORT int Tarnwell_GetScannedGraph(double** wavelengths, double** values, int* n) {
    count("Tarnwell_GetScannedGraph");
    std::lock_guard<std::mutex> g(lock);
    auto* x = new std::vector<double>(nm);
    auto* y = new std::vector<double>(counts);
    for (double& v : *y) {
        v *= ramp ? scale * acquisitions : scale;
    }
    handed.push_back(x);
    handed.push_back(y);
    *wavelengths = x->data();
    *values = y->data();
    *n = static_cast<int>(nm.size());
    return 1;
}
#ifndef FAKEBANK_LACKING
EXPORT int Tarnwell_FreeGraph(void) {
    count("Tarnwell_FreeGraph");
    std::lock_guard<std::mutex> g(lock);
    for (auto* v : handed) {
        delete v;
    }
    handed.clear();
    return 1;
}
#endif

// ---- probes ----------------------------------------------------------------------------------------
EXPORT int fakebank_calls(const char* name) {
    std::lock_guard<std::mutex> g(lock);
    return calls[name];
}
// The last settings given: dark, average, nonlinear, integration (us), box width.
EXPORT void fakebank_settings(int* out) {
    std::lock_guard<std::mutex> g(lock);
    for (int i = 0; i < 5; ++i) {
        out[i] = settings[i];
    }
}
// The spectrum handed out from now on; with ramp, acquisition k (from 1) is scaled by k.
EXPORT void fakebank_spectrum(const double* x, const double* y, int n, double factor, int ramping) {
    std::lock_guard<std::mutex> g(lock);
    nm.assign(x, x + n);
    counts.assign(y, y + n);
    scale = factor;
    ramp = ramping != 0;
    acquisitions = 0;
}
// Arrays handed out and not yet released.
EXPORT int fakebank_outstanding(void) {
    std::lock_guard<std::mutex> g(lock);
    return static_cast<int>(handed.size() / 2);
}
