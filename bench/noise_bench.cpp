// Noise on the serial line over a long run: the device simulator floods 200 data lines a second, 2 %
// of them garbled with one kind of garbage, into the engine as the program runs it (headless): the
// main panel Morrowick.uir, its port panel, the port chosen in the list, the data log switched on
// through its file popup. Reported: the rows the data log gained in each window of 30 s.
//
// Every kind runs in a process of its own (the engine's records are global), the kinds one after
// the other or, with --jobs, side by side; --kind runs one kind in this process.
#include "cyclic.h"
#include "dinamiccontrol.h"
#include "graphworking.h"
#include "logfile.h"
#include "mainworking.h"
#include "menustruct.h"
#include "portcombo.h"
#include "portcombo_shutdown.h"
#include "portwork.h"

#include "cvi/frontend.h"
#include "cvi/headless.h"
#include "cvi/userint.h"
#include "devicesim/simlaunch.h"
#include "qt/front/cviqt.h"

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <cerrno>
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

struct Options {
    std::string kind; // empty: every kind, each in a child process
    double seconds = 300;
    double window = 30;
    int jobs = 1;
    bool qt = false; // the Qt front end (offscreen unless QT_QPA_PLATFORM says otherwise)
};

const char* usage() {
    return "Usage: bench_noise [--kind clean|controls|lf|cr|xoff] [--minutes M | --seconds S]\n"
           "                   [--window S] [--jobs N]\n"
           "Floods the engine with 200 data lines/s, 2 % of them garbled, data log on, and prints the\n"
           "rows logged per window (default 30 s) for each kind (default: all five, 5 minutes each).\n"
           "--jobs N runs N kinds at once, each in a process of its own.\n";
}

bool number(const char* text, double* out) {
    const char* end = text + std::strlen(text);
    auto [ptr, ec] = std::from_chars(text, end, *out);
    return ec == std::errc() && ptr == end && *out > 0;
}

bool parse(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) {
            return false;
        }
        const char* v = argv[++i];
        double d = 0;
        if (a == "--kind") {
            o->kind = v;
            bool known = false;
            for (const auto& k : kKinds) {
                known = known || k == o->kind;
            }
            if (!known) {
                return false;
            }
        } else if (a == "--front" && (std::strcmp(v, "qt") == 0 || std::strcmp(v, "headless") == 0)) {
            o->qt = std::strcmp(v, "qt") == 0;
        } else if ((a == "--minutes" || a == "--seconds" || a == "--window" || a == "--jobs") &&
                   number(v, &d)) {
            if (a == "--minutes") {
                o->seconds = d * 60;
            } else if (a == "--seconds") {
                o->seconds = d;
            } else if (a == "--window") {
                o->window = d;
            } else {
                o->jobs = static_cast<int>(d);
            }
        } else {
            return false;
        }
    }
    return o->jobs >= 1;
}

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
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

// Acknowledges messages and answers the log's file popup with logPath, as the user would. Headless:
// a thread of its own; Qt: a timer on the GUI thread, which also runs inside a popup's wait.
class User {
public:
    User(bool qt, std::string logPath) : qt_(qt), logPath_(std::move(logPath)) {
        if (qt_) {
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
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                    ->setText(QString::fromStdString(logPath_));
                static_cast<QDialog*>(dialog)->accept();
            }
        }
    }

    bool qt_;
    std::string logPath_;
    std::atomic<bool> ending_{false};
    std::thread thread_;
    QTimer* timer_ = nullptr;
};

// What a user does from the start of the loop on: chooses the port, waits for the identification,
// switches the data log on, watches the log for the run's length and ends the program. Prints one
// line per window: kind, window number, rows, CPU seconds of the process. Runs on a thread of its
// own while the user-interface thread serves the program's loop.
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
    std::this_thread::sleep_for(std::chrono::seconds(1)); // the identification's completion
    hl::commitValue(panel, hl::findControl(panel, "LGFILD_1_2_0"), 1.0);
    if (LogWork.open.load() != 1) {
        std::fprintf(stderr, "bench_noise: the data log did not start\n");
        return false;
    }
    const auto window = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(o.window));
    const int windows = static_cast<int>(o.seconds / o.window + 0.5);
    auto end = Clock::now();
    long before = 0;
    double cpuBefore = cpuSeconds();
    for (int w = 1; w <= windows; ++w) {
        end += window;
        std::this_thread::sleep_until(end);
        const long rows = rowsIn(log);
        const double cpu = cpuSeconds();
        std::printf("%-8s %3d %6ld %8.2f\n", o.kind.c_str(), w, rows - before, cpu - cpuBefore);
        std::fflush(stdout);
        before = rows;
        cpuBefore = cpu;
    }
    return true;
}

// One kind in this process, with the program's loop on the user-interface thread.
int runKind(const Options& o, const char* argv0) {
    char tmpl[] = "/tmp/bench_noise_XXXXXX";
    if (::mkdtemp(tmpl) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string dir = tmpl;
    const std::string scanRoot = dir + "/no_devices";
    std::filesystem::create_directories(scanRoot);
    setenv("ORRISDECK_SCAN_ROOT", scanRoot.c_str(), 1); // the machine's own ports stay out of the list
    if (std::getenv("ORRIS_APP_DIR") == nullptr) {
        setenv("ORRIS_APP_DIR", ORRIS_BENCH_APP_DIR, 1);
    }

    std::vector<std::string> simArgs = {"--com",   std::to_string(kPort), "--leds", "1",
                                        "--flood", kLinesPerSecond};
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
    InitCVIRTEEx(0, args, nullptr);
    MainWorking_INIT_POINTERS();
    CYCLICK_BUF_INIT_POINTERS();
    PortWork_INIT_POINTERS();
    GraphWorking_INIT_POINTERS();
    LogFile_INIT_POINTERS();
    MenuStruct_INIT_POINTERS();
    PortCombo_INIT_POINTERS(nullptr);
    DinamicControl_INIT_POINTERS(nullptr);
    PortComboWork.shutdownDone.store(0);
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

// Every kind, each in a child process of its own, at most jobs at once; their lines are printed
// kind by kind once all have ended.
int runAll(const Options& o, const char* self) {
    struct Child {
        std::string kind;
        pid_t pid = -1;
        std::string output;
        int status = 0;
    };
    std::vector<Child> children;
    const std::string seconds = std::to_string(o.seconds);
    const std::string window = std::to_string(o.window);
    std::size_t next = 0;
    int running = 0;
    char outTmpl[] = "/tmp/bench_noise_out_XXXXXX";
    if (::mkdtemp(outTmpl) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string outDir = outTmpl;
    for (const auto& k : kKinds) {
        Child c;
        c.kind = k;
        children.push_back(c);
    }
    auto start = [&](Child& c) {
        const std::string out = outDir + "/" + c.kind;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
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
    while (next < children.size() || running > 0) {
        while (running < o.jobs && next < children.size()) {
            if (start(children[next])) {
                ++running;
            }
            ++next;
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
    std::printf("kind     window rows   cpu_s\n");
    int failed = 0;
    for (auto& c : children) {
        std::ifstream in(outDir + "/" + c.kind);
        c.output.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        std::fputs(c.output.c_str(), stdout);
        if (c.pid < 0 || !WIFEXITED(c.status) || WEXITSTATUS(c.status) != 0) {
            std::fprintf(stderr, "bench_noise: the run of %s failed\n", c.kind.c_str());
            ++failed;
        }
        std::filesystem::remove(outDir + "/" + c.kind);
    }
    std::filesystem::remove(outDir);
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
        std::perror("readlink");
        return 1;
    }
    self[n] = '\0';
    return runAll(o, self);
}
