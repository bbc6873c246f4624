#pragma once
// The engine fixture with a configuration file of the test's own: the test binary lives in a
// folder of its own, so the file beside it belongs to these tests alone (they hold a CTest lock
// on it). Each test starts without the file.

#include "enginefixture.h"

#include "orrispath.h"
#include "portwork.h"

#include "win/atomicfile.h"

#include <chrono>
#include <cstdio>
#include <string>

class MenusTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        PortWork_INIT_POINTERS();
        std::remove(configPath().c_str());
    }

    void TearDown() override {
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

    // Waits (serving the user-interface loop) until the file holds at least minLines lines.
    static std::string waitForLines(const std::string& path, int minLines,
                                    std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        std::string text;
        cvi::headless::runUntil(
            [&] {
                text = readFile(path);
                int lines = 0;
                for (char c : text) {
                    lines += c == '\n';
                }
                return lines >= minLines;
            },
            timeout);
        return text;
    }
};
