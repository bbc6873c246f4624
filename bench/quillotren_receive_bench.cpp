// Receive throughput of the test tool: bytes written to a pseudo-terminal's master side reach the
// dialog's received-text box through the reader thread, the hand-over and the batched box. Each
// run checks that the box holds exactly what was sent; CPU time is that of the whole process
// (reader thread, port I/O thread, writer thread and user-interface thread).
#include "qt/dialog/dlg_qt.h"
#include "serialtest/quillotrendlg.h"
#include "serialtest/quillotrenres.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QPushButton>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct Pty {
    Pty() {
        char name[128] = {};
        openpty(&master, &slave, name, nullptr, nullptr);
        path = name;
        termios tio{};
        tcgetattr(master, &tio);
        cfmakeraw(&tio);
        tcsetattr(master, TCSANOW, &tio);
    }
    ~Pty() {
        ::close(master);
        ::close(slave);
    }
    void send(const std::string& bytes) const {
        size_t done = 0;
        while (done < bytes.size()) {
            ssize_t n = ::write(master, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
            }
        }
    }
    int master = -1;
    int slave = -1;
    std::string path;
};

// Lines as a device sends them; the box shows each CR LF as one line break.
std::string deviceLines(size_t bytes) {
    std::string out;
    int n = 0;
    while (out.size() < bytes) {
        std::string line =
            "D_" + std::to_string(10000 + n % 90000) + "_00456_00789_00012_ABCDEFGHIJKLMNOPQRSTUVWXYZ";
        out += line + "\r\n";
        ++n;
    }
    return out;
}

std::u16string shown(const std::string& sent) {
    std::u16string out;
    for (size_t i = 0; i < sent.size(); ++i) {
        if (sent[i] == '\r' && i + 1 < sent.size() && sent[i + 1] == '\n') {
            continue;
        }
        out.push_back(sent[i] == '\r' ? u'\n' : static_cast<char16_t>(static_cast<signed char>(sent[i])));
    }
    return out;
}

struct Setup {
    Setup() {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
        }
        logFolder = fs::temp_directory_path() / ("quill_bench_" + std::to_string(getpid()));
        fs::create_directories(logFolder);
        setenv("TMPDIR", logFolder.c_str(), 1);
        static int argc = 1;
        static char name[] = "quillotren_bench";
        static char* argv[] = {name, nullptr};
        app = std::make_unique<QApplication>(argc, argv);
        setenv("ORRISDECK_PORTS", ("COM6=" + pty.path).c_str(), 1);
        dialog = std::make_unique<CQuillotrenDlg>();
        dialog->Create();
        dialog->SetDlgItemText(IDC_PORTS, u"COM6");
        static_cast<QPushButton*>(dlg::controlWidget(*dialog, IDC_OPENPORT))->click();
    }
    ~Setup() {
        dialog.reset();
        app.reset();
        fs::remove_all(logFolder);
    }
    Pty pty;
    fs::path logFolder;
    std::unique_ptr<QApplication> app;
    std::unique_ptr<CQuillotrenDlg> dialog;
};

Setup& setup() {
    static Setup s;
    return s;
}

// Arguments: bytes per run; 1 to empty the box before each run, 0 to let it grow.
void BM_ReceiveIntoTextBox(benchmark::State& state) {
    Setup& s = setup();
    if (!s.dialog->SerialPort().IsConnected()) {
        state.SkipWithError("the port did not open");
        return;
    }
    const std::string block = deviceLines(static_cast<size_t>(state.range(0)));
    const std::u16string expected = shown(block);
    const bool clear = state.range(1) != 0;
    CWnd* box = s.dialog->GetDlgItem(IDC_RECEIVED);
    box->SetWindowText(u"");
    size_t before = 0;
    for (auto _ : state) {
        if (clear) {
            state.PauseTiming();
            box->SetWindowText(u"");
            state.ResumeTiming();
        }
        before = static_cast<size_t>(box->GetWindowTextLength());
        std::thread writer([&] { s.pty.send(block); });
        QElapsedTimer guard;
        guard.start();
        while (static_cast<size_t>(box->GetWindowTextLength()) < before + expected.size() &&
               guard.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        writer.join();
        dlg::flushTextBoxes(*s.dialog);
    }
    const std::u16string text = box->GetWindowText();
    if (text.size() < expected.size() ||
        text.compare(text.size() - expected.size(), expected.size(), expected) != 0) {
        state.SkipWithError("the box does not hold what was sent");
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block.size()));
    state.counters["box_chars"] = static_cast<double>(text.size());
}

// Arguments: bytes per run, bytes per second. The writer sends 2 ms of data at a time (at least a
// line), as a device behind a fast link does; the CPU time per MB is what the rate costs.
void BM_ReceivePaced(benchmark::State& state) {
    Setup& s = setup();
    if (!s.dialog->SerialPort().IsConnected()) {
        state.SkipWithError("the port did not open");
        return;
    }
    const std::string block = deviceLines(static_cast<size_t>(state.range(0)));
    const double rate = static_cast<double>(state.range(1));
    const size_t chunk = std::max<size_t>(60, static_cast<size_t>(rate * 0.002));
    CWnd* box = s.dialog->GetDlgItem(IDC_RECEIVED);
    for (auto _ : state) {
        // The user-interface thread sleeps in its event loop, as in the program.
        QEventLoop loop;
        std::thread writer([&] {
            const auto start = std::chrono::steady_clock::now();
            for (size_t done = 0; done < block.size(); done += chunk) {
                std::this_thread::sleep_until(start + std::chrono::duration<double>(done / rate));
                s.pty.send(block.substr(done, chunk));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        writer.join();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(block.size()));
    state.counters["box_chars"] = static_cast<double>(box->GetWindowTextLength());
}

// The process's resident set, in KiB: "VmRSS" now or "VmHWM" at its peak.
long statusKb(const char* key) {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key, 0) == 0) {
            return std::atol(line.c_str() + std::strlen(key) + 1);
        }
    }
    return -1;
}

// Peak RSS of a box that has received 100 MB of device lines, as fast as the pseudo-terminal
// takes them: the box keeps its most recent text, so the peak stays where the first megabytes
// put it. The lines are made as they are sent, so the payload itself costs no memory. Run it
// alone (--benchmark_filter=PeakRss) for a peak that is the box's own.
void BM_PeakRssAfter100MB(benchmark::State& state) {
    Setup& s = setup();
    if (!s.dialog->SerialPort().IsConnected()) {
        state.SkipWithError("the port did not open");
        return;
    }
    const size_t total = static_cast<size_t>(state.range(0)) << 20;
    CWnd* box = s.dialog->GetDlgItem(IDC_RECEIVED);
    box->SetWindowText(u"");
    const long rssBefore = statusKb("VmRSS:");
    std::string lastLine;
    for (auto _ : state) {
        QEventLoop loop;
        std::thread writer([&] {
            size_t sent = 0;
            int n = 0;
            std::string chunk;
            while (sent < total) {
                chunk.clear();
                while (chunk.size() < (64u << 10)) {
                    lastLine =
                        "D_" + std::to_string(10000000 + n++) + "_00456_00789_00012_ABCDEFGHIJKLMNOPQRSTUVWX";
                    chunk += lastLine + "\r\n";
                }
                s.pty.send(chunk);
                sent += chunk.size();
            }
            QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
        });
        loop.exec();
        writer.join();
        const std::u16string tail = CQuillotrenDlg::Widen(lastLine) + u"\n";
        QElapsedTimer guard;
        guard.start();
        while (!box->GetWindowText().ends_with(tail) && guard.elapsed() < 60000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        if (!box->GetWindowText().ends_with(tail)) {
            state.SkipWithError("the box does not end with the last line sent");
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(total));
    state.counters["rss_before_MB"] = static_cast<double>(rssBefore) / 1024;
    state.counters["rss_after_MB"] = static_cast<double>(statusKb("VmRSS:")) / 1024;
    state.counters["rss_peak_MB"] = static_cast<double>(statusKb("VmHWM:")) / 1024;
    state.counters["box_chars"] = static_cast<double>(box->GetWindowTextLength());
}

BENCHMARK(BM_PeakRssAfter100MB)->Arg(100)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK(BM_ReceivePaced)
    ->Args({1 << 20, 50000})
    ->Args({2 << 20, 1000000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

BENCHMARK(BM_ReceiveIntoTextBox)
    ->Args({256 << 10, 1})
    ->Args({1 << 20, 1})
    ->Args({1 << 20, 0})
    ->Unit(benchmark::kMillisecond)
    ->MeasureProcessCPUTime()
    ->UseRealTime();

} // namespace

BENCHMARK_MAIN();
