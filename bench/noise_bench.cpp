// Noise on the serial line over a long run. The device simulator floods 200 data lines a second, 2 %
// of them spoilt by one kind of garbage, into the engine as the program runs it: the main panel
// Morrowick.uir shown with its port panel, the simulator's port chosen in the list, the LED at half
// power, the data log switched on through its file popup, the program's own loop on the
// user-interface thread. Reported for each window of 30 s: the rows the data log gained.
//
// Every kind runs in a process of its own (the engine's records are global): one after the other,
// or with --jobs side by side; --kind runs one kind in this process.
#include "cyclic.h"
#include "dinamiccontrol.h"
#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"
#include "menustruct.h"
#include "orrisdeck_main.h"
#include "portcombo.h"
#include "portcombo_shutdown.h"
#include "portwork.h"

#include "cvi/frontend.h"
#include "cvi/headless.h"
#include "cvi/mainqueue.h"
#include "cvi/userint.h"
#include "devicesim/simlaunch.h"
#include "qt/front/cviqt.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

namespace hl = cvi::headless;
using Clock = std::chrono::steady_clock;

const std::vector<std::string> kKinds = {"clean", "controls", "lf", "cr", "xoff"};
constexpr int kPort = 51;
constexpr const char* kLinesPerSecond = "200";
constexpr const char* kGarbagePercent = "2";
// The program opens the line at 57600 baud: a real device hands its bytes on at that pace.
constexpr const char* kBaud = "57600";

struct Options {
    std::string kind; // empty: every kind, each in a child process
    double seconds = 300;
    double window = 30;
    int jobs = 1;
    bool qt = true; // the Qt front end (offscreen unless QT_QPA_PLATFORM names another platform)
};

const char* usage() {
    return "Usage: bench_noise [--kind clean|controls|lf|cr|xoff] [--minutes M | --seconds S]\n"
           "                   [--window S] [--jobs N] [--front qt|headless]\n"
           "Floods the engine with 200 data lines/s from the device simulator on a line paced at 57600\n"
           "baud, 2 % of them spoilt by one kind of garbage, data log on, and prints the rows logged\n"
           "per window (default 30 s)\n"
           "for each kind (default: all five, 5 minutes each, one after the other; --jobs N runs N\n"
           "kinds at once, each in a process of its own). --front: the program's Qt front end\n"
           "(default, offscreen) or the headless one.\n";
}

bool positive(const char* text, double* out) {
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, *out);
    return ec == std::errc() && ptr == end && *out > 0;
}

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        const std::string v = argv[i + 1];
        double d = 0;
        if (a == "--kind" && std::find(kKinds.begin(), kKinds.end(), v) != kKinds.end()) {
            o->kind = v;
        } else if (a == "--front" && (v == "qt" || v == "headless")) {
            o->qt = v == "qt";
        } else if (a == "--minutes" && positive(v.c_str(), &d)) {
            o->seconds = d * 60;
        } else if (a == "--seconds" && positive(v.c_str(), &d)) {
            o->seconds = d;
        } else if (a == "--window" && positive(v.c_str(), &d)) {
            o->window = d;
        } else if (a == "--jobs" && positive(v.c_str(), &d) && d == static_cast<int>(d)) {
            o->jobs = static_cast<int>(d);
        } else {
            return false;
        }
    }
    return argc % 2 == 1;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// The rows the log holds: every row ends with CR LF.
long rowsIn(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    long rows = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) {
        ++rows;
    }
    return rows;
}

int listIndexOf(int panel, int ring, const std::string& label) {
    const auto state = cvi::controlSnapshot(panel, ring);
    if (!state) {
        return -1;
    }
    for (std::size_t i = 0; i < state->items.size(); ++i) {
        if (state->items[i].label == label) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// How long work posted to the user-interface thread now waits until that thread runs it: a loop
// that falls behind shows here.
double uiWaitSeconds() {
    const auto posted = Clock::now();
    auto ran = std::make_shared<std::atomic<bool>>(false);
    cvi::postToMainThread([ran] { ran->store(true); });
    while (!ran->load()) {
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return std::chrono::duration<double>(Clock::now() - posted).count();
}

// Acknowledges messages and answers the log's file popup with logPath, as the user would. Headless:
// a thread of its own; Qt: a timer on the GUI thread, which also runs while a popup waits.
class User {
public:
    User(bool qt, std::string logPath) : logPath_(std::move(logPath)) {
        if (qt) {
            timer_ = new QTimer;
            QObject::connect(timer_, &QTimer::timeout, [this] { answerQtDialogs(); });
            timer_->start(100);
            return;
        }
        thread_ = std::thread([this] {
            while (!ending_.load()) {
                const auto pending = hl::pendingPopups();
                if (!pending.empty()) {
                    const bool file = pending.front().kind == cvi::PopupKind::FileSelect;
                    hl::answerPending(file ? cvi::PopupReply{true, {logPath_}} : cvi::PopupReply{true, {}});
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        });
    }
    User(const User&) = delete;
    User& operator=(const User&) = delete;
    ~User() {
        ending_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
        delete timer_;
    }

private:
    void answerQtDialogs() {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (!w->isVisible()) {
                continue;
            }
            if (auto* box = qobject_cast<QMessageBox*>(w)) {
                box->button(QMessageBox::Ok)->click();
            } else if (auto* dialog = qobject_cast<QFileDialog*>(w)) {
                if (auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    name->setText(QString::fromStdString(logPath_));
                    static_cast<QDialog*>(dialog)->accept();
                }
            }
        }
    }

    std::string logPath_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
    QTimer* timer_ = nullptr;
};

// What the user does once the loop runs: chooses the port, waits for the identification, sets the
// LED to half power, switches the data log on and watches the log for the run's length. Prints one
// line per window. Runs on a thread of its own while the user-interface thread serves the loop.
bool drive(const Options& o, int panel, const std::string& log) {
    const int item =
        listIndexOf(PortComboWork.portPanel, PortComboWork.portList, "COM" + std::to_string(kPort));
    if (item < 0 || hl::commitIndex(PortComboWork.portPanel, PortComboWork.portList, item) < 0) {
        std::fprintf(stderr, "bench_noise: COM%d is not in the port list\n", kPort);
        return false;
    }
    if (!hl::runUntil([] { return MainWork.identified.load() == 1; }, std::chrono::seconds(30))) {
        std::fprintf(stderr, "bench_noise: the device was not identified\n");
        return false;
    }
    // The identification's completion builds the LED controls 200 ms after the identification.
    int toggle = -1, slider = -1;
    hl::runUntil(
        [&] {
            toggle = hl::findControl(panel, "1_P_F_INW");
            slider = hl::findControl(panel, "P_F_INW");
            return toggle > 0 && slider > 0;
        },
        std::chrono::seconds(10));
    // A lit LED gives the light sensor a reading that the garbage can spoil.
    if (toggle < 0 || slider < 0 || hl::commitValue(panel, toggle, 1.0) < 0 ||
        hl::commitValue(panel, slider, 50.0) < 0) {
        std::fprintf(stderr, "bench_noise: the LED controls cannot be set\n");
        return false;
    }
    hl::commitValue(panel, hl::findControl(panel, "LGFILD_1_2_0"), 1.0);
    if (LogWork.open.load() != 1) {
        std::fprintf(stderr, "bench_noise: the data log did not start\n");
        return false;
    }
    const auto window = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.window));
    const int windows = std::max(1, static_cast<int>(o.seconds / o.window + 0.5));
    auto end = Clock::now();
    long rowsBefore = 0;
    double cpuBefore = cpuSeconds();
    for (int w = 1; w <= windows; ++w) {
        end += window;
        double uiWait = 0;
        while (Clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            uiWait = std::max(uiWait, uiWaitSeconds());
        }
        const long rows = rowsIn(log);
        const double cpu = cpuSeconds();
        std::printf("%-8s %6d %6ld %8.2f %8.1f\n", o.kind.c_str(), w, rows - rowsBefore, cpu - cpuBefore,
                    uiWait * 1000);
        std::fflush(stdout);
        rowsBefore = rows;
        cpuBefore = cpu;
    }
    return true;
}

// One kind in this process, with the program's loop on the user-interface thread.
int runKind(const Options& o, const char* argv0) {
    char tmpl[] = "/tmp/bench_noise_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        std::perror("bench_noise: mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    const std::string noDevices = dir + "/no_devices";
    std::filesystem::create_directories(noDevices);
    setenv("ORRISDECK_SCAN_ROOT", noDevices.c_str(), 1); // the machine's own ports stay out of the list
    if (std::getenv("ORRIS_APP_DIR") == nullptr) {
        setenv("ORRIS_APP_DIR", ORRIS_BENCH_APP_DIR, 1);
    }

    std::vector<std::string> simArgs = {"--com",   std::to_string(kPort), "--leds", "1",
                                        "--flood", kLinesPerSecond,       "--baud", kBaud};
    if (o.kind != "clean") {
        simArgs.insert(simArgs.end(), {"--garbage", o.kind, "--garbage-percent", kGarbagePercent});
    }
    std::string error;
    auto sim = devicesim::SimProcess::start(simArgs, &error);
    if (!sim) {
        std::fprintf(stderr, "bench_noise: %s\n", error.c_str());
        return 1;
    }
    setenv("ORRISDECK_PORTS", sim->portEntry().c_str(), 1);

    static char name[256];
    std::snprintf(name, sizeof name, "%s", argv0);
    static char* args[] = {name, nullptr};
    static int argc = 1;
    if (o.qt) {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
            qputenv("QT_QPA_PLATFORM", "offscreen");
        }
        cviqt::install(argc, args);
    } else {
        hl::install();
    }
    // The records as the program's start prepares them.
    OrrisdeckPrepareRecords();
    InitCVIRTEEx(0, args, nullptr);
    MainWork.exposeTime.store(5);

    const int panel = LoadPanel(0, "Morrowick.uir", 1);
    DisplayPanel(panel);
    PortCombo_InitPanelUI(&PortComboWork, panel, hl::findControl(panel, "PORTCOMBOUI"));

    const std::string log = dir + "/log.csv";
    bool ok = false;
    {
        User user(o.qt, log);
        std::thread driver([&] {
            ok = drive(o, panel, log);
            QuitUserInterface(0);
        });
        RunUserInterface();
        driver.join();
        PortCombo_CloseAll();
    }
    CloseCVIRTE();
    sim->stop();
    std::filesystem::remove_all(dir);
    return ok ? 0 : 1;
}

// The rows of each window of one kind's output lines.
std::vector<long> rowsOf(const std::string& output) {
    std::vector<long> rows;
    std::size_t at = 0;
    while (at < output.size()) {
        std::size_t end = output.find('\n', at);
        end = end == std::string::npos ? output.size() : end;
        char kind[32];
        int window = 0;
        long n = 0;
        if (std::sscanf(output.substr(at, end - at).c_str(), "%31s %d %ld", kind, &window, &n) == 3) {
            rows.push_back(n);
        }
        at = end + 1;
    }
    return rows;
}

// Every kind, each in a child process of its own, at most jobs at once; their lines are printed
// kind by kind once all have ended, then one summary line per kind.
int runAll(const Options& o, const char* self) {
    struct Child {
        std::string kind;
        std::string out;
        pid_t pid = -1;
        int status = 0;
    };
    char outTmpl[] = "/tmp/bench_noise_out_XXXXXX";
    if (::mkdtemp(outTmpl) == nullptr) {
        std::perror("bench_noise: mkdtemp");
        return 1;
    }
    const std::string outDir = outTmpl;
    std::vector<Child> children;
    for (const auto& k : kKinds) {
        Child c;
        c.kind = k;
        c.out = outDir + "/" + k;
        children.push_back(c);
    }
    const std::string seconds = std::to_string(o.seconds);
    const std::string window = std::to_string(o.window);
    auto start = [&](Child& c) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        std::vector<std::string> words = {self,        "--kind",  c.kind,
                                          "--seconds", seconds,   "--window",
                                          window,      "--front", o.qt ? "qt" : "headless"};
        std::vector<char*> argv;
        for (auto& w : words) {
            argv.push_back(w.data());
        }
        argv.push_back(nullptr);
        if (posix_spawn(&c.pid, self, &actions, nullptr, argv.data(), environ) != 0) {
            c.pid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        return c.pid > 0;
    };
    std::size_t next = 0;
    int running = 0;
    while (next < children.size() || running > 0) {
        while (running < o.jobs && next < children.size()) {
            running += start(children[next]) ? 1 : 0;
            ++next;
        }
        if (running == 0) {
            continue;
        }
        int status = 0;
        const pid_t pid = ::wait(&status);
        if (pid < 0) {
            break;
        }
        for (auto& c : children) {
            if (c.pid == pid) {
                c.status = status;
                --running;
            }
        }
    }
    std::printf("kind     window   rows    cpu_s  ui_wait_ms\n");
    std::string summary;
    int failed = 0;
    for (auto& c : children) {
        std::ifstream in(c.out);
        const std::string output((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fputs(output.c_str(), stdout);
        std::filesystem::remove(c.out);
        if (c.pid < 0 || !WIFEXITED(c.status) || WEXITSTATUS(c.status) != 0) {
            std::fprintf(stderr, "bench_noise: the run of %s failed\n", c.kind.c_str());
            ++failed;
            continue;
        }
        const std::vector<long> rows = rowsOf(output);
        if (rows.empty() || rows.front() <= 0) {
            continue;
        }
        const auto [lo, hi] = std::minmax_element(rows.begin(), rows.end());
        const double first = static_cast<double>(rows.front());
        char line[160];
        std::snprintf(line, sizeof line, "%-8s first %ld, lowest %ld (%+.1f %%), highest %ld (%+.1f %%)\n",
                      c.kind.c_str(), rows.front(), *lo, 100.0 * (static_cast<double>(*lo) - first) / first,
                      *hi, 100.0 * (static_cast<double>(*hi) - first) / first);
        summary += line;
    }
    std::filesystem::remove(outDir);
    std::printf("\nrows per window against the first window:\n%s", summary.c_str());
    return failed == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(usage(), stdout);
        return 0;
    }
    if (!parse(argc, argv, &o)) {
        std::fputs(usage(), stderr);
        return 2;
    }
    if (!o.kind.empty()) {
        return runKind(o, argv[0]);
    }
    char self[4096];
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        std::perror("bench_noise: readlink");
        return 1;
    }
    self[n] = '\0';
    return runAll(o, self);
}
