// The stored port, opened when the port panel is attached. One case walks every configuration,
// since they all share the one file beside this executable.
#include "portcombo_fixture.h"

#include "orrispath.h"

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

namespace {

class StoredPort : public PortPanelTest {
protected:
    std::string extraPorts() const override { return ",COM5=" + com5.path(); }

    static std::string configFile() {
        char folder[ORRISDECK_PATH_MIN] = {};
        EXPECT_NE(GetThisPath(folder, sizeof folder), nullptr);
        return std::string(folder) + ORRISDECK_CONFIG_NAME;
    }

    void TearDown() override {
        std::remove(configFile().c_str());
        PortPanelTest::TearDown();
    }

    testsupport::PtyPair com5;
};

} // namespace

TEST_F(StoredPort, OnlyAStoredPortOfOneOrMoreIsOpenedAndConnectedAndThePortPanelStaysInFront) {
    const struct {
        std::optional<std::string> power; // none: no configuration file at all
        int openPort;
    } cases[] = {{std::nullopt, -1}, {"-1", -1}, {"0", -1}, {"4", -1}, {"5", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.power.value_or("no file"));
        std::remove(configFile().c_str());
        if (c.power) {
            std::ofstream(configFile()) << "[Section]\nKey=DINAMIC_LEDS.uir\nPower=" << *c.power << "\n";
        }
        PortWork_Close(&PortWork);
        MainWork.mainRecord.panel.store(0);

        attach("DINAMIC_LEDS.uir");
        EXPECT_EQ(PortWork.port.load(), c.openPort);
        EXPECT_EQ(MainWork.mainRecord.panel.load(), c.openPort > 0 ? mainPanel : 0) << "connected at once";
        EXPECT_EQ(statusText(), " ") << "a stored port shows no status of its own";
        DiscardPanel(mainPanel);
    }

    // The stored port connects while the window is small: the decode lays the spectrum graph's
    // panel, part of which lies where the small port panel is, and the port panel stays in front.
    SCOPED_TRACE("MAINUISPECTRA.UIR");
    std::ofstream(configFile()) << "[Section]\nKey=MAINUISPECTRA.UIR\nPower=5\n";
    PortWork_Close(&PortWork);
    MainWork.mainRecord.panel.store(0);
    attach("MAINUISPECTRA.UIR");
    ASSERT_EQ(PortWork.port.load(), 5);
    ASSERT_EQ(GraphWork.setUp.load(), 1);
    const auto main = cvi::panelSnapshot(mainPanel);
    ASSERT_TRUE(main);
    ASSERT_EQ(main->panel.children.size(), 2u);
    EXPECT_EQ(main->panel.children.back(), portPanel) << "the port panel lies under the graph panel";
    EXPECT_EQ(panelAttr(mainPanel, ATTR_WIDTH), 180);
}
