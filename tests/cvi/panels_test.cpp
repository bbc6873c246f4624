// Panels: loading by file name, panel numbers, control order, child panels, position and size.
#include "uitest.h"

#include "cvi/frontend.h"

#include <string>
#include <vector>

namespace {

std::string panelName(int panel) {
    char name[100] = {};
    GetPanelAttribute(panel, ATTR_CONSTANT_NAME, name);
    return name;
}

std::vector<std::string> controlOrder(int panel) {
    std::vector<std::string> names;
    int id = 0;
    GetPanelAttribute(panel, ATTR_PANEL_FIRST_CTRL, &id);
    while (id != 0) {
        char name[100] = {};
        EXPECT_EQ(GetCtrlAttribute(panel, id, ATTR_CONSTANT_NAME, name), 0);
        names.push_back(name);
        EXPECT_EQ(GetCtrlAttribute(panel, id, ATTR_NEXT_CTRL, &id), 0);
    }
    return names;
}

} // namespace

using Panels = UiTest;

// Each spelling of the same file name must load resource 1 of one file, whose panel is named PANEL
// and titled with a single space. The failure cases cover a missing file, a name without its
// extension, resource numbers outside the file, an unknown parent handle and a null file name.
TEST_F(Panels, LoadPanelFindsAFileInAnyLetterCaseAndRefusesUnknownOnes) {
    for (const char* name : {"COMCombo.uir", "COMCOMBO.UIR", "comcombo.uir"}) {
        // The first argument 0 loads a top-level panel, and the last argument picks the panel by
        // its position in the file, counting from 1.
        int p = LoadPanel(0, name, 1);
        ASSERT_GT(p, 0) << name;
        EXPECT_EQ(panelName(p), "PANEL");
        char title[20] = {};
        GetPanelAttribute(p, ATTR_TITLE, title);
        EXPECT_STREQ(title, " ");
        // Each loaded copy is discarded so the next spelling starts with no panel left over from
        // this one.
        DiscardPanel(p);
    }
    EXPECT_EQ(LoadPanel(0, "NoSuchPanel.uir", 1), UIEFileNotFound);
    // Letter case is ignored but the extension is not: without ".uir" the name matches no file.
    EXPECT_EQ(LoadPanel(0, "COMCombo", 1), UIEFileNotFound);
    // TwoPanels.uir holds two panels, so 3 is past the end and 0 is below the first.
    EXPECT_EQ(LoadPanel(0, "TwoPanels.uir", 3), UIEResourceNotFound);
    EXPECT_EQ(LoadPanel(0, "TwoPanels.uir", 0), UIEResourceNotFound);
    EXPECT_EQ(LoadPanel(999, "COMCombo.uir", 1), UIEPanelInvalid);
    EXPECT_LT(LoadPanel(0, nullptr, 1), 0);
}

// Loading one file twice, in different letter case, gives two different handles; resource 2 is the
// panel stored second in the file.
TEST_F(Panels, PanelTwoOfATwoPanelFileIsTheSecondInFileOrder) {
    int first = LoadPanel(0, "TwoPanels.uir", 1);
    int second = LoadPanel(0, "twopanels.uir", 2);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_NE(first, second);
    EXPECT_EQ(panelName(first), "FIRST");
    EXPECT_EQ(panelName(second), "SECOND");
    // The panel's controls come back in file order, as controlOrder follows the chain from the
    // first control.
    EXPECT_EQ(controlOrder(second), (std::vector<std::string>{"GRAPH1", "TIME_GRAPH"}));
    int top = 0, left = 0, height = 0, width = 0;
    GetPanelAttribute(second, ATTR_TOP, &top);
    GetPanelAttribute(second, ATTR_LEFT, &left);
    GetPanelAttribute(second, ATTR_HEIGHT, &height);
    GetPanelAttribute(second, ATTR_WIDTH, &width);
    // The four values are the geometry stored in the file, read back without any display or
    // centring having moved the panel.
    EXPECT_EQ((std::vector<int>{top, left, height, width}), (std::vector<int>{10, 20, 456, 740}));
}

// The names are expected in the file's order. The placeholder style and the hidden state are
// properties loaded from the file, not set by the test.
TEST_F(Panels, ControlsAreWalkedInPanelOrderUntilZero) {
    int p = LoadPanel(0, "GetProduct.uir", 1);
    ASSERT_GT(p, 0);
    EXPECT_EQ(controlOrder(p),
              (std::vector<std::string>{"PORTCOMBOUI", "SAVE_LOAD", "V_D_OUO_2", "V_S_IN2", "TEXTMSG"}));
    int style = 0, visible = 1;
    GetCtrlAttribute(p, ctrl(p, "PORTCOMBOUI"), ATTR_CTRL_STYLE, &style);
    EXPECT_EQ(style, CTRL_PLACEHOLDER);
    GetCtrlAttribute(p, ctrl(p, "V_S_IN2"), ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);

    // A control created at run time joins the end of the order; a discarded one leaves it.
    int made = NewCtrl(p, CTRL_NUMERIC_SLIDE, "Power", 55, 93);
    ASSERT_GT(made, 0);
    // The new control is renamed so that controlOrder, which reads constant names, can find it at
    // the end of the chain.
    SetCtrlAttribute(p, made, ATTR_CONSTANT_NAME, "P_F_INW");
    EXPECT_EQ(controlOrder(p).back(), "P_F_INW");
    // SAVE_LOAD sits second in the chain, so its removal checks that the controls before and after
    // it are linked together again.
    EXPECT_EQ(DiscardCtrl(p, ctrl(p, "SAVE_LOAD")), 0);
    EXPECT_EQ(controlOrder(p),
              (std::vector<std::string>{"PORTCOMBOUI", "V_D_OUO_2", "V_S_IN2", "TEXTMSG", "P_F_INW"}));
}

TEST_F(Panels, ChildPanelsAreCentredInTheParentAndGoWithIt) {
    // A fixed screen size makes the centred position a known number.
    cvi::setScreenSize(1920, 1080);
    int main = LoadPanel(0, "GetProduct.uir", 1);
    // Passing the main panel's handle makes the port panel its child.
    int child = LoadPanel(main, "COMCombo.uir", 1);
    ASSERT_GT(child, 0);
    int parent = 0;
    GetPanelAttribute(child, ATTR_PANEL_PARENT, &parent);
    EXPECT_EQ(parent, main);

    // Shrinking the main panel to the port panel and centring it, as the port panel does.
    SetPanelAttribute(main, ATTR_HEIGHT, 150);
    SetPanelAttribute(main, ATTR_WIDTH, 180);
    SetPanelPos(main, VAL_AUTO_CENTER, VAL_AUTO_CENTER);
    int top = 0, left = 0;
    GetPanelAttribute(main, ATTR_TOP, &top);
    GetPanelAttribute(main, ATTR_LEFT, &left);
    // With a 1080-pixel screen and a 150-pixel panel, the top is (1080 - 150) / 2 = 465; the left
    // is (1920 - 180) / 2 = 870.
    EXPECT_EQ(top, (1080 - 150) / 2);
    EXPECT_EQ(left, (1920 - 180) / 2);
    SetPanelPos(child, VAL_AUTO_CENTER, VAL_AUTO_CENTER);
    GetPanelAttribute(child, ATTR_TOP, &top);
    // A child is centred inside its parent's height and not on the screen: the port panel is 130
    // tall, so (150 - 130) / 2 = 10.
    EXPECT_EQ(top, (150 - 130) / 2);

    EXPECT_EQ(DiscardPanel(main), 0);
    // Discarding the parent also discards its children, so the child's handle no longer answers.
    EXPECT_EQ(GetPanelAttribute(child, ATTR_TOP, &top), UIEPanelInvalid);
}

// Attribute 618 on: a new panel size scales the controls with it; off: they keep their rectangles.
TEST_F(Panels, ScalingOfContentsOnResizeMovesAndSizesTheControls) {
    // Two copies of one panel, loaded 130 high and 180 wide, differ only in the scaling attribute.
    // Each is set to 260 by 90, which doubles the height and halves the width.
    int scaled = LoadPanel(0, "COMCombo.uir", 1);
    int kept = LoadPanel(0, "COMCombo.uir", 1);
    SetPanelAttribute(scaled, ATTR_SCALE_CONTENTS_ON_RESIZE, 1);
    for (int p : {scaled, kept}) {
        SetPanelAttribute(p, ATTR_HEIGHT, 260);
        SetPanelAttribute(p, ATTR_WIDTH, 90);
    }
    auto rect = [](int p) {
        int id = cvi::headless::findControl(p, "EXIT_BUTTON");
        int r[4] = {};
        GetCtrlAttribute(p, id, ATTR_TOP, &r[0]);
        GetCtrlAttribute(p, id, ATTR_LEFT, &r[1]);
        GetCtrlAttribute(p, id, ATTR_HEIGHT, &r[2]);
        GetCtrlAttribute(p, id, ATTR_WIDTH, &r[3]);
        return std::vector<int>(r, r + 4);
    };
    // The button starts at top 94, left 50, 30 high and 80 wide. Doubling the vertical values and
    // halving the horizontal ones gives 188, 25, 60 and 40.
    EXPECT_EQ(rect(scaled), (std::vector<int>{188, 25, 60, 40}));
    EXPECT_EQ(rect(kept), (std::vector<int>{94, 50, 30, 80}));
    // Back to the loaded size: no drift from rounding.
    SetPanelSize(scaled, 130, 180);
    // Halving 188 and 60 and doubling 25 and 40 lands exactly on the loaded rectangle, because
    // each scaling here is by an exact factor of 2.
    EXPECT_EQ(rect(scaled), (std::vector<int>{94, 50, 30, 80}));
}

TEST_F(Panels, DisplayHideAndActivePanel) {
    int a = LoadPanel(0, "COMCombo.uir", 1);
    int b = LoadPanel(0, "GetProduct.uir", 1);
    int visible = 1;
    GetPanelAttribute(a, ATTR_VISIBLE, &visible);
    // A panel is hidden when loaded until it is displayed.
    EXPECT_EQ(visible, 0);
    DisplayPanel(a);
    DisplayPanel(b);
    // The panel displayed last becomes the active one.
    EXPECT_EQ(GetActivePanel(), b);
    SetActivePanel(a);
    EXPECT_EQ(GetActivePanel(), a);
    HidePanel(a);
    GetPanelAttribute(a, ATTR_VISIBLE, &visible);
    EXPECT_EQ(visible, 0);
    EXPECT_EQ(DisplayPanel(12345), UIEPanelInvalid);
}

// A child panel displayed, also once more while it shows, lies above its sibling panels; the
// front ends hear of each display.
TEST_F(Panels, DisplayingAChildPanelBringsItToTheFront) {
    const int main = LoadPanel(0, "MAINUISPECTRA.UIR", 1);
    const int port = LoadPanel(main, "COMCombo.uir", 1);
    const int graph = LoadPanel(main, "GraphSpectrum.uir", 1);
    // The parent's children list is in back-to-front order: the last entry lies on top.
    const auto stack = [main] { return cvi::panelSnapshot(main)->panel.children; };
    // Before any display the order is the load order.
    EXPECT_EQ(stack(), (std::vector<int>{port, graph}));
    DisplayPanel(main);
    DisplayPanel(graph);
    // Displaying port after graph moves port to the end of the list, which is the front.
    DisplayPanel(port);
    EXPECT_EQ(stack(), (std::vector<int>{graph, port}));
    // The observer is added only now, so the changes it collects start from the next display.
    const int observer = cvi::addModelObserver([] {});
    DisplayPanel(graph);
    // The main panel is already showing, so displaying it again records no PanelDisplayed change;
    // only graph's display does.
    DisplayPanel(main);
    std::vector<int> displayed;
    for (const auto& c : cvi::takeModelChanges(observer)) {
        if (c.kind == cvi::ChangeKind::PanelDisplayed) {
            displayed.push_back(c.panel);
        }
    }
    cvi::removeModelObserver(observer);
    EXPECT_EQ(stack(), (std::vector<int>{port, graph}));
    EXPECT_EQ(displayed, (std::vector<int>{graph})) << "a shown top-level panel was displayed again";
}
