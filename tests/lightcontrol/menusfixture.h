#pragma once
// The engine fixture with a configuration file of the test's own: each test process runs from a
// folder of its own (ownfolder.h), so the file beside the executable belongs to one test alone.
// Each test starts without the file.

#include "enginefixture.h"

#include "orrispath.h"
#include "portcombo.h"
#include "portwork.h"
#include "support/pty.h"

#include "win/atomicfile.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

// Waits (serving the user-interface loop) until the file holds at least minLines lines; returns
// what it holds then.
inline std::string waitForFileLines(const std::string& path, int minLines,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    std::string text;
    cvi::headless::runUntil(
        [&] {
            text.clear();
            platform::readWholeFile(path, text);
            int lines = 0;
            for (char c : text) {
                lines += c == '\n';
            }
            return lines >= minLines;
        },
        timeout);
    return text;
}

// Copies the firmware updater stand-in to Firmware/Wendlock beside the test binary and returns the
// path of the log it appends a line to when started (removed first).
inline std::string installUpdater() {
    namespace fs = std::filesystem;
    const char* app = std::getenv("ORRIS_APP_DIR");
    EXPECT_NE(app, nullptr);
    if (app == nullptr) {
        return {};
    }
    const fs::path firmware = fs::path(orrispath::folder()) / "Firmware";
    fs::create_directories(firmware);
    // Renamed into place: an updater started by an earlier test may still be running.
    fs::copy_file(fs::path(app) / "Firmware" / "Wendlock", firmware / "Wendlock.new",
                  fs::copy_options::overwrite_existing);
    fs::rename(firmware / "Wendlock.new", firmware / "Wendlock");
    const fs::path log = firmware / "wendlock.log";
    fs::remove(log);
    return log.string();
}

class MenusTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        PortWork_INIT_POINTERS();
        PortComboWork.shutdownDone.store(0);
        std::remove(configPath().c_str());
    }

    void TearDown() override {
        PortWork_Close(&PortWork);
        cvi::headless::runPending();
        EngineTest::TearDown();
        std::remove(configPath().c_str());
    }

    static std::string configPath() { return orrispath::configFile(); }
    static std::string folder() { return orrispath::folder(); }

    static void writeConfig(const std::string& text) {
        ASSERT_EQ(platform::writeFileAtomically(configPath(), text), 0);
    }

    static std::string readConfig() {
        std::string text;
        platform::readWholeFile(configPath(), text);
        return text;
    }

    static std::string readFile(const std::string& path) {
        std::string text;
        platform::readWholeFile(path, text);
        return text;
    }

    static std::string waitForLines(const std::string& path, int minLines,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return waitForFileLines(path, minLines, timeout);
    }
};
