// The simulator executable on its pseudo-terminal, spoken to as the control program would: open the
// printed path, send lines, read the replies; stopped by a signal; its transcript and state file.

#include "devicesim/simlaunch.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <dlfcn.h>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

std::string readFile(const std::string& path) {
    std::ifstream in(path);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

int openPort(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd >= 0) {
        termios t{};
        tcgetattr(fd, &t);
        cfmakeraw(&t);
        tcsetattr(fd, TCSANOW, &t);
    }
    return fd;
}

void writeText(int fd, const std::string& text) {
    ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

// Reads until `count` occurrences of `end` have arrived or the time is up.
std::string readUntil(int fd, const std::string& end, int count = 1, std::chrono::milliseconds limit = 5s) {
    std::string got;
    const auto deadline = Clock::now() + limit;
    auto occurrences = [&] {
        int n = 0;
        for (auto p = got.find(end); p != std::string::npos; p = got.find(end, p + end.size())) {
            ++n;
        }
        return n;
    };
    while (occurrences() < count) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        pollfd pfd{fd, POLLIN, 0};
        if (left <= 0 || ::poll(&pfd, 1, static_cast<int>(left)) <= 0) {
            break;
        }
        char buf[256];
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) {
            break;
        }
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

// What a read on the port gives once the simulator has gone: end of file or an I/O error.
bool lineHungUp(int fd, int waitMs = 5000) {
    pollfd pfd{fd, POLLIN, 0};
    if (::poll(&pfd, 1, waitMs) <= 0) {
        return false;
    }
    char c;
    ssize_t n = ::read(fd, &c, 1);
    return n == 0 || (n < 0 && errno == EIO);
}

struct TranscriptLine {
    long ms;
    std::string text;
};

std::vector<TranscriptLine> transcript(const std::string& path) {
    std::vector<TranscriptLine> out;
    std::istringstream in(readFile(path));
    std::string line;
    while (std::getline(in, line)) {
        auto space = line.find(' ');
        out.push_back({std::stol(line.substr(0, space)), line.substr(space + 1)});
    }
    return out;
}

class DeviceSimRun : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/devicesim_run_XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
        transcriptPath_ = dir_ + "/transcript.txt";
        statePath_ = dir_ + "/state.txt";
        sentPath_ = dir_ + "/sent.txt";
    }
    void TearDown() override {
        sim_.reset();
        for (const auto& f : {transcriptPath_, statePath_, sentPath_}) {
            ::unlink(f.c_str());
        }
        ::rmdir(dir_.c_str());
    }
    void start(std::vector<std::string> extra = {}) {
        std::vector<std::string> args = {"--transcript", transcriptPath_, "--state",
                                         statePath_,     "--sent",        sentPath_};
        args.insert(args.end(), extra.begin(), extra.end());
        std::string error;
        sim_ = devicesim::SimProcess::start(args, &error);
        ASSERT_TRUE(sim_) << error;
    }
    // Waits until the state file holds `line`.
    bool stateShows(const std::string& line, std::chrono::milliseconds limit = 5s) {
        const auto deadline = Clock::now() + limit;
        while (true) {
            if (("\n" + readFile(statePath_)).find("\n" + line + "\n") != std::string::npos) {
                return true;
            }
            if (Clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
    }

    std::string dir_, transcriptPath_, statePath_, sentPath_;
    std::unique_ptr<devicesim::SimProcess> sim_;
};

} // namespace

TEST_F(DeviceSimRun, AnswersOnItsPseudoTerminalAndSurvivesAReopen) {
    start({"--com", "7"});
    EXPECT_EQ(sim_->devicePath().rfind("/dev/pts/", 0), 0U) << sim_->devicePath();
    EXPECT_EQ(sim_->portEntry(), "COM7=" + sim_->devicePath());
    EXPECT_TRUE(stateShows("power=0,0,0,0"));

    int fd = openPort(sim_->devicePath());
    ASSERT_GE(fd, 0);
    writeText(fd, "V:0\n");
    EXPECT_EQ(readUntil(fd, "\r"), "V03.1_0_4\n\r");
    writeText(fd, "P:2047,0,0,0\n");
    EXPECT_EQ(readUntil(fd, "\r"), "P02047,00000,00000,00000,\n\r");
    writeText(fd, "D\r\n");
    EXPECT_EQ(readUntil(fd, "\r"), "D02047,00512,00001,\n\r");
    EXPECT_TRUE(stateShows("power=2047,0,0,0"));
    ::close(fd);

    // The program closes the port on a change of port and opens it again: the line stays usable.
    fd = openPort(sim_->devicePath());
    ASSERT_GE(fd, 0);
    writeText(fd, "V:1\n");
    EXPECT_EQ(readUntil(fd, "\r"), "V1Tavenholt LED Light Source\n\r");
    writeText(fd, "half a line");

    EXPECT_EQ(sim_->stop(), 0);
    EXPECT_TRUE(lineHungUp(fd));
    ::close(fd);

    const auto lines = transcript(transcriptPath_);
    ASSERT_EQ(lines.size(), 5U);
    const char* expected[] = {"V:0", "P:2047,0,0,0", "D\\r", "V:1", "half a line"};
    for (std::size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].text, expected[i]);
        EXPECT_GE(lines[i].ms, i ? lines[i - 1].ms : 0L);
    }
    // Each answer is listed as sent after its request was received and before the next one.
    const auto answers = transcript(sentPath_);
    ASSERT_EQ(answers.size(), 4U);
    const char* sentTexts[] = {"V03.1_0_4", "P02047,00000,00000,00000,", "D02047,00512,00001,",
                               "V1Tavenholt LED Light Source"};
    for (std::size_t i = 0; i < answers.size(); ++i) {
        EXPECT_EQ(answers[i].text, sentTexts[i]);
        EXPECT_GE(answers[i].ms, lines[i].ms);
        EXPECT_LE(answers[i].ms, lines[i + 1].ms);
    }
}

TEST_F(DeviceSimRun, StopSignalsEndItCleanly) {
    for (int sig : {SIGTERM, SIGINT}) {
        start();
        int fd = openPort(sim_->devicePath());
        ASSERT_GE(fd, 0);
        writeText(fd, "P:100\n");
        readUntil(fd, "\r");
        ::kill(sim_->pid(), sig);
        ASSERT_TRUE(sim_->waitForEnd(10s)) << "signal " << sig;
        EXPECT_EQ(sim_->exitCode(), 0) << "signal " << sig;
        EXPECT_TRUE(lineHungUp(fd));
        ::close(fd);
        EXPECT_NE(readFile(transcriptPath_).find(" P:100\n"), std::string::npos);
        EXPECT_TRUE(stateShows("power=100,0,0,0", 0ms));
    }
}

TEST_F(DeviceSimRun, ClosesTheLineAfterTheGivenTime) {
    // The time counts from the simulator's own start, which comes after the launch. An open that
    // ends before that time has passed since the launch has surely found the line still there (on a
    // busy machine a later one may find it gone, or find its pseudo-terminal number taken by another
    // line): then the line must hang up by itself. Otherwise the run is made again with a longer time.
    bool opened = false;
    for (int ms = 300; !opened && ms <= 20000; ms *= 4) {
        const auto launched = Clock::now();
        ASSERT_NO_FATAL_FAILURE(start({"--close-after", std::to_string(ms)}));
        const int fd = openPort(sim_->devicePath());
        opened = fd >= 0 && Clock::now() - launched < std::chrono::milliseconds(ms);
        if (opened) {
            EXPECT_TRUE(lineHungUp(fd, ms + 5000));
        }
        if (fd >= 0) {
            ::close(fd);
        }
        ASSERT_TRUE(sim_->waitForEnd(std::chrono::milliseconds(ms) + 10s));
        EXPECT_EQ(sim_->exitCode(), 0);
    }
    EXPECT_TRUE(opened) << "the line was never opened before its close time";
}

TEST_F(DeviceSimRun, WireFaultsAndDelayReachTheLine) {
    start({"--bit7", "--eol", "crlf", "--reply-delay", "300", "--leds", "2"});
    int fd = openPort(sim_->devicePath());
    ASSERT_GE(fd, 0);
    const auto sent = Clock::now();
    writeText(fd, "V:0\n");
    const std::string got = readUntil(fd, "\n");
    EXPECT_GE(Clock::now() - sent, 250ms);
    std::string expected;
    for (char c : std::string("V03.1_0_2")) {
        expected += static_cast<char>(static_cast<unsigned char>(c) | 0x80U);
    }
    EXPECT_EQ(got, expected + "\r\n");
    ::close(fd);
}

TEST_F(DeviceSimRun, FloodsDataLinesByItselfOnceIdentified) {
    start({"--flood", "20"});
    int fd = openPort(sim_->devicePath());
    ASSERT_GE(fd, 0);
    // Nothing comes before the program has asked who the device is.
    EXPECT_EQ(readUntil(fd, "\r", 1, 500ms), "");
    writeText(fd, "V:0\n");
    const std::string got = readUntil(fd, "\r", 10, 10s);
    EXPECT_EQ(got.rfind("V03.1_0_4\n\rD00000,00000,00001,\n\r", 0), 0U) << got;
    EXPECT_GE(std::count(got.begin(), got.end(), '\r'), 10);
    ::close(fd);
}

TEST_F(DeviceSimRun, APacedLineCarriesNoMoreThanItsBaudRateAllows) {
    start({"--flood", "200", "--baud", "2400"}); // 240 bytes a second; the flood alone is 4,000
    int fd = openPort(sim_->devicePath());
    ASSERT_GE(fd, 0);
    const auto asked = Clock::now(); // nothing is sent before the device is asked
    writeText(fd, "V:0\n");
    const std::string got = readUntil(fd, "\r", 4, 10s);
    const double seconds = std::chrono::duration<double>(Clock::now() - asked).count();
    EXPECT_EQ(got.rfind("V03.1_0_4\n\rD00000,00000,00001,\n\r", 0), 0U) << got;
    // A slow machine only makes fewer bytes come: the bound holds however long the reads took.
    EXPECT_LE(static_cast<double>(got.size()), 240.0 * seconds + 1.0) << seconds;
    ::close(fd);
}

TEST_F(DeviceSimRun, RefusesAWrongCommandLine) {
    std::string error;
    auto sim = devicesim::SimProcess::start({"--leds", "99"}, &error);
    EXPECT_FALSE(sim);
    EXPECT_NE(error.find("exit code 2"), std::string::npos) << error;
}

// The spectrometer stand-in sees the LED powers that the control program gave the device.
TEST_F(DeviceSimRun, SpectrometerSeesThePowersTheDeviceWasGiven) {
    start();
    int fd = openPort(sim_->devicePath());
    ASSERT_GE(fd, 0);
    writeText(fd, "P:0,4095\n");
    readUntil(fd, "\r");
    ASSERT_TRUE(stateShows("power=0,4095,0,0"));

    const char* appDir = std::getenv("ORRIS_APP_DIR");
    ASSERT_NE(appDir, nullptr);
    void* lib = ::dlopen((std::string(appDir) + "/libHeliobank.so").c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(lib, nullptr) << ::dlerror();
    using Fn = int (*)();
    using InitFn = int (*)(int, int, int, int, int);
    using GraphFn = int (*)(double**, double**, int*);
    ::setenv("ORRIS_SIM_STATE", statePath_.c_str(), 1);
    reinterpret_cast<Fn>(::dlsym(lib, "Tarnwell_INIT"))();
    reinterpret_cast<Fn>(::dlsym(lib, "Tarnwell_Open"))();
    reinterpret_cast<InitFn>(::dlsym(lib, "Tarnwell_SpectrumInit"))(1, 1, 1, 50000, 0);
    ASSERT_EQ(reinterpret_cast<Fn>(::dlsym(lib, "Tarnwell_GetSpectrum"))(), 1);
    double* nm = nullptr;
    double* counts = nullptr;
    int n = 0;
    ASSERT_EQ(reinterpret_cast<GraphFn>(::dlsym(lib, "Tarnwell_GetScannedGraph"))(&nm, &counts, &n), 1);
    double at450 = 0, at630 = 0;
    for (int i = 0; i < n; ++i) {
        if (std::abs(nm[i] - 450) < 2) {
            at450 = std::max(at450, counts[i]);
        }
        if (std::abs(nm[i] - 630) < 2) {
            at630 = std::max(at630, counts[i]);
        }
    }
    EXPECT_LT(at450, 200);
    EXPECT_GT(at630, 10000);
    reinterpret_cast<Fn>(::dlsym(lib, "Tarnwell_FreeGraph"))();
    reinterpret_cast<Fn>(::dlsym(lib, "Tarnwell_Close"))();
    ::unsetenv("ORRIS_SIM_STATE");
    ::dlclose(lib);
    ::close(fd);
}
