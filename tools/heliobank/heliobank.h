#pragma once
// The spectrometer library's interface: seven functions with C linkage, looked up by name after the
// library has been loaded. Every function returns 1 on success and 0 on failure.
//
// Threads: every function may be called from any thread; the library serialises them. An
// acquisition (Tarnwell_GetSpectrum) takes integration time x scans to average and holds no lock
// while it integrates, so Tarnwell_Close from another thread does not wait for it.

#ifdef __cplusplus
extern "C" {
#endif

#define HELIOBANK_EXPORT __attribute__((visibility("default")))

// Prepares the library; may be called again at any time.
HELIOBANK_EXPORT int Tarnwell_INIT(void);
// Opens the spectrometer (after Tarnwell_INIT); opening it again is harmless.
HELIOBANK_EXPORT int Tarnwell_Open(void);
// Closes it; arrays handed out stay valid until Tarnwell_FreeGraph.
HELIOBANK_EXPORT int Tarnwell_Close(void);
// Settings of the following acquisitions: dark correction 0/1, scans to average (1..1000),
// detector non-linearity correction 0/1, integration time in microseconds (1000..60000000),
// box width (pixels averaged on each side, 0..100). Values outside the ranges are brought into them.
HELIOBANK_EXPORT int Tarnwell_SpectrumInit(int darkCorrection, int scansToAverage, int nonLinearityCorrection,
                                           int integrationTimeUs, int boxWidth);
// Acquires one spectrum with the last settings; returns when it is acquired. 0 when not open.
HELIOBANK_EXPORT int Tarnwell_GetSpectrum(void);
// Hands out the wavelengths (nm, ascending) and values of the last spectrum and their count. The
// arrays belong to the library and stay valid until Tarnwell_FreeGraph; the caller may change the
// values in place. 0 (null arrays, count 0) before the first acquisition or for null arguments.
HELIOBANK_EXPORT int Tarnwell_GetScannedGraph(double** wavelengths, double** values, int* count);
// Releases every pair of arrays handed out since the last call.
HELIOBANK_EXPORT int Tarnwell_FreeGraph(void);

#ifdef __cplusplus
}
#endif
