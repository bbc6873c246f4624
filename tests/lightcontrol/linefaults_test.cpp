// The serial line's hiccups, against devices that the test plays on pseudo-terminals: a reply that
// never comes, a device that is silent for a while, a carriage return that an adapter hands on a
// few milliseconds after its line feed, and a change of port while the old port's lines and
// commands are still under way. The engine is connected headless to a COM number handed out for
// each device; the test's thread is the user-interface thread.
#include "enginefixture.h"

#include "cyclic.h"
#include "portcombo.h"
#include "portwork.h"

#include "cvi/headless.h"
#include "cvi/rs232.h"
#include "cvi/utility.h"

#include "support/comnumber.h"
#include "support/pty.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using Clock = std::chrono::steady_clock;

enum class LineEnd { CrLf, LfCr, LfThenLateCr };

// One device on a pseudo-terminal: answers "V:0" with its identification and each poll with a data
// line whose field 1 is `reading`, unless told to leave replies out; "W" gets a short reply; every
// other line (the LED powers "P:...", "Y", "E:1...") goes unanswered. Records what it receives.
class PlayedDevice {
public:
    struct Received {
        Clock::time_point at;
        std::string text;
    };

    PlayedDevice() : port_(testsupport::nextComNumber()) {}
    ~PlayedDevice() { stop(); }

    bool ok() const { return line_.ok(); }
    int port() const { return port_; }
    std::string entry() const { return line_.portEntry(port_); }
    std::string name() const { return "COM" + std::to_string(port_); }

    void start() {
        thread_ = std::thread([this] { play(); });
    }

    void stop() {
        quit_.store(true);
        if (thread_.joinable()) {
            thread_.join();
        }
    }

    std::atomic<bool> identifies{true};
    std::atomic<bool> answersW{false};
    std::atomic<int> repliesToLeaveOut{0};   // polls that get no reply, from the next one on
    std::atomic<long long> silentUntilMs{0}; // nothing answered before this (ms on Clock)
    std::atomic<int> reading{345};           // field 1 of the poll's reply
    std::atomic<LineEnd> lineEnd{LineEnd::CrLf};

    std::vector<Received> received() const {
        std::lock_guard<std::mutex> guard(lock_);
        return received_;
    }

    std::vector<Received> receivedText(const std::string& text) const {
        std::vector<Received> out;
        for (const Received& r : received()) {
            if (r.text == text) {
                out.push_back(r);
            }
        }
        return out;
    }

    std::size_t count(const std::string& text) const { return receivedText(text).size(); }

    void send(const std::string& bytes) const { line_.send(bytes); }

    static long long nowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count();
    }

private:
    void reply(const std::string& text) const {
        switch (lineEnd.load()) {
        case LineEnd::CrLf:
            line_.send(text + "\r\n");
            break;
        case LineEnd::LfCr:
            line_.send(text + "\n\r");
            break;
        case LineEnd::LfThenLateCr:
            line_.send(text + "\n");
            std::this_thread::sleep_for(4ms); // the adapter hands the CR on a moment later
            line_.send("\r");
            break;
        }
    }

    void play() {
        std::string pending;
        while (!quit_.load()) {
            pending += line_.receive(1, 20);
            for (std::size_t end; (end = pending.find('\n')) != std::string::npos;
                 pending.erase(0, end + 1)) {
                const std::string text = pending.substr(0, end);
                {
                    std::lock_guard<std::mutex> guard(lock_);
                    received_.push_back({Clock::now(), text});
                }
                if (nowMs() < silentUntilMs.load()) {
                    continue;
                }
                if (text == "V:0" && identifies.load()) {
                    reply("V3.1_0_2");
                } else if (text == "D\r") {
                    if (repliesToLeaveOut.load() > 0) {
                        --repliesToLeaveOut;
                        continue;
                    }
                    reply("D00012," + std::to_string(100000 + reading.load()).substr(1) + ",");
                } else if (text == "W" && answersW.load()) {
                    reply("W0001");
                }
            }
        }
    }

    const int port_;
    testsupport::PtyPair line_{testsupport::PtyPair::Line::AsOpened};
    std::atomic<bool> quit_{false};
    std::thread thread_;
    mutable std::mutex lock_; // protects received_
    std::vector<Received> received_;
};

class LineFaults : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        CYCLICK_BUF_INIT_POINTERS();
        PortWork_INIT_POINTERS();
        MainWork.exposeTime.store(7);
        testsupport::PtyPair::hideMachinePorts();
        for (auto& device : devices_) {
            device = std::make_unique<PlayedDevice>();
            ASSERT_TRUE(device->ok());
        }
        setenv("ORRISDECK_PORTS", (devices_[0]->entry() + "," + devices_[1]->entry()).c_str(), 1);
        portPanel_ = LoadPanel(0, "COMCombo.uir", 1);
        ASSERT_GT(portPanel_, 0);
        PortComboWork.portPanel = portPanel_;
        PortComboWork.status = id(portPanel_, "CONNECT_STATUS");
        PortComboWork.portList = id(portPanel_, "PORTCOMBO");
        for (auto& device : devices_) {
            InsertListItem(portPanel_, PortComboWork.portList, -1, device->name().c_str(),
                           device->name().c_str());
        }
        PortComboWork.SetColorPort = PortCombo_SetColorPort;
        PortComboWork.RestoreAll = restoreAndCount;
        for (auto& device : devices_) {
            device->start();
        }
    }

    void TearDown() override {
        stopRunAndClosePort(20s);
        StatusWriteFinish();
        cvi::headless::runPending();
        for (auto& device : devices_) {
            device->stop();
        }
        PortComboWork.portPanel = 0;
        PortComboWork.mainPanel = 0;
        PortComboWork.SetColorPort = nullptr;
        PortComboWork.RestoreAll = nullptr;
        unsetenv("ORRISDECK_PORTS");
        EngineTest::TearDown();
    }

    PlayedDevice& first() { return *devices_[0]; }
    PlayedDevice& second() { return *devices_[1]; }

    // Opens the first device's port and connects panel 1 of file, as the port list does.
    int connect(const char* file) {
        const int panel = LoadPanel(0, file, 1);
        EXPECT_GT(panel, 0);
        PortComboWork.mainPanel = panel;
        completionsAtConnect_ = completions().load();
        pollsAtConnect_ = first().count("D\r");
        EXPECT_EQ(PortWork_Init(&PortWork, first().port()), 1);
        MainWork.operations.InitAllControlsBegin(&MainWork.mainRecord, panel);
        return panel;
    }

    // Each case of a table on a connection of its own: what one case left under way (or stuck)
    // does not decide the next.
    int connectAnew(const char* file) {
        stopRunAndClosePort(20s);
        StatusWriteFinish();
        PortWork_INIT_POINTERS();
        CYCLICK_BUF_INIT_POINTERS();
        MainWork.identified.store(0);
        return connect(file);
    }

    // Chooses the device's port in the port panel's list.
    void choose(const PlayedDevice& device) {
        ASSERT_EQ(SetCtrlVal(portPanel_, PortComboWork.portList, device.name().c_str()), 0);
        PortCombo__COMSELECT(portPanel_, PortComboWork.portList, EVENT_COMMIT, nullptr, 0, 0);
    }

    static bool serveUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
        return cvi::headless::runUntil(condition, limit);
    }

    // Identified, the identification's completion (the LED controls, the panel decoded again) done,
    // and polled twice since the connect.
    bool waitIdentifiedAndPolled(const PlayedDevice& device) {
        return serveUntil(
            [&] {
                return completions().load() > completionsAtConnect_ &&
                       device.count("D\r") >= pollsAtConnect_ + 2;
            },
            30s);
    }

    std::string statusText() const { return statusTextOf(portPanel_); }
    int statusColour() const { return statusColourOf(portPanel_); }

    // Milliseconds from the first line received at or after `from` that begins with `first` to the
    // next poll; -1 when either never came. A figure for the report, never asserted.
    static long msToNextPoll(const PlayedDevice& device, const std::string& first, Clock::time_point from) {
        const auto lines = device.received();
        auto it = std::find_if(lines.begin(), lines.end(),
                               [&](const auto& r) { return r.at >= from && r.text.rfind(first, 0) == 0; });
        if (it == lines.end()) {
            return -1;
        }
        auto next = std::find_if(it + 1, lines.end(), [](const auto& r) { return r.text == "D\r"; });
        if (next == lines.end()) {
            return -1;
        }
        return static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(next->at - it->at).count());
    }

    static int queuedP() {
        int n = 0;
        for (const auto& slot : MainWork.mainRecord.queue) {
            n += slot.load() == 'P';
        }
        return n;
    }

    static int shownReading(int panel) {
        int value = 0;
        GetCtrlVal(panel, id(panel, "D_D_OUT_1"), &value);
        return value;
    }

    std::unique_ptr<PlayedDevice> devices_[2];
    int portPanel_ = 0;
    int completionsAtConnect_ = 0;
    std::size_t pollsAtConnect_ = 0;
};

} // namespace

// Morrowick.uir polls every second. After each hiccup the device answers again with a new reading,
// which the panel shows once the poll has gone on.
TEST_F(LineFaults, ThePollGoesOnAfterAnAnswerThatNeverCame) {
    struct Case {
        const char* name;
        std::function<void(PlayedDevice&)> hiccup;
        const char* unanswered; // what the device leaves unanswered
    };
    const Case cases[] = {
        {"one poll reply lost", [](PlayedDevice& d) { d.repliesToLeaveOut.store(1); }, "D\r"},
        {"silent for 10 s", [](PlayedDevice& d) { d.silentUntilMs.store(PlayedDevice::nowMs() + 10000); },
         "D\r"},
        {"an unanswered LED power command",
         [](PlayedDevice&) { MainWorking_AddToBuf(&MainWork.mainRecord, "4_P_LED"); }, "P:"},
    };
    int reading = 345;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        first().reading.store(reading);
        const int panel = connectAnew("Morrowick.uir");
        ASSERT_TRUE(waitIdentifiedAndPolled(first()));
        ASSERT_TRUE(serveUntil([&] { return shownReading(panel) == reading; }, 20s));
        const Clock::time_point hiccup = Clock::now();
        c.hiccup(first());
        // The new reading only once the device has left its line unanswered: a poll before that
        // proves nothing.
        ASSERT_TRUE(serveUntil(
            [&] {
                const auto lines = first().received();
                return std::any_of(lines.begin(), lines.end(), [&](const auto& r) {
                    return r.at >= hiccup && r.text.rfind(c.unanswered, 0) == 0;
                });
            },
            20s));
        first().reading.store(++reading);
        EXPECT_TRUE(serveUntil([&] { return shownReading(panel) == reading; }, 30s))
            << c.name << ": the panel still shows " << shownReading(panel);
        std::cout << "[ figures ] " << c.name << ": next poll " << msToNextPoll(first(), c.unanswered, hiccup)
                  << " ms after the unanswered " << c.unanswered << "\n";
        EXPECT_EQ(statusText(), "Connected");
    }
}

// TESTOPTIONS.UIR sends W every 100 ms while "Send W" is on and both queues are empty; the device
// answers every W. A line end that comes behind its line, as a piece of its own, ends that line:
// it does not keep the port busy until the broken-line discard.
TEST_F(LineFaults, TheLineEndBehindALineDoesNotHoldThePortBusy) {
    struct Case {
        const char* name;
        LineEnd end;
    };
    const Case cases[] = {
        {"CR LF", LineEnd::CrLf},
        {"LF CR in one piece", LineEnd::LfCr},
        {"LF, then CR 4 ms later", LineEnd::LfThenLateCr},
    };
    const int panel = connect("TESTOPTIONS.UIR");
    ASSERT_TRUE(serveUntil([this] { return completions().load() > completionsAtConnect_; }, 30s));
    first().answersW.store(true);
    ASSERT_EQ(SetCtrlVal(panel, id(panel, "1_W_D_AL0_0"), 1), 0);
    for (const Case& c : cases) {
        first().lineEnd.store(c.end);
        const std::size_t start = first().count("W") + 1; // the first W answered with this line end
        ASSERT_TRUE(serveUntil([&] { return first().count("W") > start; }, 20s)) << c.name;
        // At one W a second (the pace behind a discard) 20 would take 20 s.
        constexpr std::size_t kMore = 20;
        EXPECT_TRUE(serveUntil([&] { return first().count("W") >= start + kMore; }, 10s))
            << c.name << ": the periodic command lost its pace";
        const auto w = first().receivedText("W");
        if (w.size() > start) {
            const std::size_t last = std::min(w.size() - 1, start + kMore);
            const auto span = std::chrono::duration_cast<std::chrono::milliseconds>(w[last].at - w[start].at);
            std::cout << "[ figures ] " << c.name << ": W every "
                      << span.count() / static_cast<long>(last - start) << " ms\n";
        }
    }
}

// The old device keeps something under way when another port is chosen, and the new device is
// silent: the new port is never taken for identified, and nothing that the old connection built
// reaches the new device.
TEST_F(LineFaults, ANewPortGetsNothingOfTheOldConnection) {
    struct Case {
        const char* name;
        std::function<void(PlayedDevice&)> underWay; // just before the new port is chosen
    };
    const Case cases[] = {
        {"identifying lines of the old port wait in the ring",
         [](PlayedDevice& old) {
             old.send("D00012,00345,\r\nV3.1_0_2\r\nN1_0_2\r\nD00012,00345,\r\nV3.1_0_2\r\nN1_0_2\r\n");
             // The receive thread takes one line every 50 ms: most of them still wait.
             cvi::headless::runUntil([] { return BufWork.readPos.load() != BufWork.writePos.load(); }, 10s);
         }},
        {"an LED power command waits for the answer to the one before",
         [](PlayedDevice& old) {
             const std::size_t sent = old.count("P:0,0");
             MainWorking_AddToBuf(&MainWork.mainRecord, "4_P_LED");
             cvi::headless::runUntil([&] { return old.count("P:0,0") > sent; }, 10s);
             MainWorking_AddToBuf(&MainWork.mainRecord, "4_P_LED"); // waits for the first one's answer
             cvi::headless::runUntil([] { return LineFaults::queuedP() == 0; }, 10s);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        second().identifies.store(false);
        const int panel = connectAnew("Morrowick.uir");
        ASSERT_TRUE(waitIdentifiedAndPolled(first()));
        ASSERT_TRUE(serveUntil([&] { return shownReading(panel) == 345; }, 20s));
        const std::size_t heardBefore = second().received().size();
        c.underWay(first());
        // An old data line taken for the new device's identification would report no LEDs in a
        // message; answered, so that the case fails instead of waiting for a user.
        const std::size_t popups = cvi::headless::popupHistory().size();
        cvi::headless::queueMessageAck();
        choose(second());
        serve(3s);
        EXPECT_EQ(cvi::headless::popupHistory().size(), popups) << "a message came up";
        EXPECT_EQ(statusText(), "Fail connect");
        EXPECT_EQ(statusColour(), PORTCOMBO_RED);
        EXPECT_EQ(MainWork.identified.load(), 0);
        const auto heard = second().received();
        ASSERT_GT(heard.size(), heardBefore) << "the new device was asked to identify itself";
        std::string figure;
        for (std::size_t i = heardBefore; i < heard.size(); ++i) {
            EXPECT_EQ(heard[i].text, "V:0") << "line " << i << " of the new device";
            if (i < heardBefore + 6) {
                figure += " \"" + (heard[i].text == "D\r" ? std::string("D\\r") : heard[i].text) + "\"";
            }
        }
        std::cout << "[ figures ] " << c.name << ": status " << statusText() << "; the new device got"
                  << figure << "\n";
    }
}
