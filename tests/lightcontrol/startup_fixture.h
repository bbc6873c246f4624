#pragma once
// Running the program's main in this process: main on a thread of its own (which becomes the
// user-interface thread), the test acting as the user from the test thread. The configuration file
// is the one beside this test executable, which sits in a folder of its own.

#include "startup_transcript.h"

#include "mainworking.h"
#include "orrisdeck_main.h"
#include "orrispath.h"
#include "portcombo.h"

#include "cvi/frontend.h"
#include "cvi/headless.h"
#include "cvi/mainqueue.h"
#include "win/module.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace startup {

inline std::string executableFolder() {
    return platform::executableDirectory();
}

inline std::string executableName() {
    const std::string path = platform::executablePath();
    return path.substr(path.find_last_of('/') + 1);
}

} // namespace startup

class StartupTest : public ::testing::Test {
protected:
    // What a test reads off the main panel while the event loop runs.
    struct Shown {
        int panel = 0;
        std::string title;
        int menuBar = 0;
        int height = 0;
        int width = 0;
        int exposeTime = 0;
        int placeholder = 0;
        int portComboMain = 0;
        std::map<std::string, int> controls; // constant name -> id

        int id(const std::string& name) const {
            auto it = controls.find(name);
            return it != controls.end() ? it->second : -1;
        }
    };

    void SetUp() override {
        cvi::headless::install();
        configPath_ = startup::executableFolder() + ORRISDECK_CONFIG_NAME;
        std::remove(configPath_.c_str());
    }

    void TearDown() override {
        if (thread_.joinable()) {
            if (mainPanel_ > 0) {
                cvi::headless::closePanel(mainPanel_);
            }
            thread_.join();
        }
        std::remove(configPath_.c_str());
    }

    void writeConfig(const std::string& text) {
        std::ofstream out(configPath_, std::ios::trunc);
        out << text;
    }

    std::string readConfig() const {
        std::ifstream in(configPath_);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string scratch(const std::string& name) const {
        std::string path = startup::executableFolder() + "/" + name;
        std::remove(path.c_str());
        return path;
    }

    // Starts main and waits until its main panel is shown and its event loop runs; false when main
    // ended without showing one.
    bool startAndWaitShown(const std::string& argv0 = startup::executableName()) {
        PortComboWork.placeholder = 0;
        PortComboWork.mainPanel = 0;
        mainPanel_ = 0;
        done_.store(false);
        argv0_ = argv0;
        thread_ = std::thread([this] {
            char* argv[] = {argv0_.data(), nullptr};
            result_ = OrrisdeckMain(1, argv);
            done_.store(true);
        });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done_.load() && std::chrono::steady_clock::now() < deadline) {
            if (const int panel = shownTopLevelPanel()) {
                mainPanel_ = panel;
                // Served only once main has entered its loop: the port selection is attached by then.
                std::promise<void> inLoop;
                cvi::postToMainThread([&inLoop] { inLoop.set_value(); });
                inLoop.get_future().wait();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }

    // Starts main, reads the main panel (and runs whileShown on it), then ends main with the close box.
    Shown runUntilClosed(const std::string& argv0 = startup::executableName(),
                         const std::function<void(int)>& whileShown = {}) {
        Shown shown;
        if (!startAndWaitShown(argv0)) {
            ADD_FAILURE() << "no main panel shown";
            join();
            return shown;
        }
        shown.panel = mainPanel_;
        if (auto snapshot = cvi::panelSnapshot(mainPanel_)) {
            shown.title = snapshot->panel.title;
            shown.menuBar = snapshot->panel.menuBar;
            shown.height = snapshot->panel.height;
            shown.width = snapshot->panel.width;
            for (const auto& control : snapshot->controls) {
                shown.controls.emplace(control.constantName, control.id);
            }
        }
        shown.exposeTime = MainWork.exposeTime.load();
        shown.placeholder = PortComboWork.placeholder;
        shown.portComboMain = PortComboWork.mainPanel;
        if (whileShown) {
            whileShown(mainPanel_);
        }
        cvi::headless::closePanel(mainPanel_);
        join();
        return shown;
    }

    Shown runUntilClosed(const std::function<void(int)>& whileShown) {
        return runUntilClosed(startup::executableName(), whileShown);
    }

    void join() {
        if (thread_.joinable()) {
            thread_.join();
        }
        mainPanel_ = 0;
    }

    int mainPanel() const { return mainPanel_; }
    int result() const { return result_; }

private:
    static int shownTopLevelPanel() {
        for (int panel : cvi::loadedPanels()) {
            auto snapshot = cvi::panelSnapshot(panel);
            if (snapshot && snapshot->panel.parent == 0 && snapshot->panel.visible) {
                return panel;
            }
        }
        return 0;
    }

    std::string configPath_;
    std::string argv0_;
    std::thread thread_;
    std::atomic<bool> done_{false};
    int mainPanel_ = 0;
    int result_ = -1;
};
