// Menu bars: loading onto a panel, walking menus and items by their ids, item callbacks.
#include "uitest.h"

#include <string>
#include <vector>

namespace {

// Holds one record per item callback, with the arguments it received.
struct Chosen {
    int menuBar, item, panel;
    void* data;
};
// This is global because onItem is a plain callback function; the test clears it before choosing
// an item.
std::vector<Chosen> chosen;

void CVICALLBACK onItem(int menuBar, int menuItem, void* callbackData, int panel) {
    chosen.push_back({menuBar, menuItem, panel, callbackData});
}

// Reads a text attribute into a zeroed 100-byte buffer and fails the test on a nonzero return, so
// a failed read yields an empty string.
std::string text(int bar, int id, int attribute) {
    char buf[100] = {};
    EXPECT_EQ(GetMenuBarAttribute(bar, id, attribute, buf), 0);
    return buf;
}

} // namespace

using Menus = UiTest;

TEST_F(Menus, MenusAndItemsAreWalkedInOrderWithTheirNamesAndTexts) {
    int panel = LoadPanel(0, "COMCombo.uir", 1);
    int bar = LoadMenuBar(panel, "TWOPANELS.uir", 1);
    ASSERT_GT(bar, 0);
    int onPanel = 0;
    GetPanelAttribute(panel, ATTR_PANEL_MENU_BAR, &onPanel);
    EXPECT_EQ(onPanel, bar);

    std::vector<std::string> walk;
    int menu = 0;
    // Id 0 asks the bar itself for its first menu. Each chain of menus or items ends when the next
    // id comes back 0.
    GetMenuBarAttribute(bar, 0, ATTR_FIRST_MENU_ID, &menu);
    while (menu) {
        walk.push_back(text(bar, menu, ATTR_CONSTANT_NAME) + "=" + text(bar, menu, ATTR_MENU_NAME));
        int item = 0;
        GetMenuBarAttribute(bar, menu, ATTR_FIRST_ITEM_ID, &item);
        while (item) {
            walk.push_back("  " + text(bar, item, ATTR_CONSTANT_NAME) + "=" +
                           text(bar, item, ATTR_ITEM_NAME));
            // Every item gets onItem with &chosen as its data, so the pointer check below compares
            // against &chosen.
            InstallMenuCallback(bar, item, onItem, &chosen);
            GetMenuBarAttribute(bar, item, ATTR_NEXT_ITEM_ID, &item);
        }
        GetMenuBarAttribute(bar, menu, ATTR_NEXT_MENU_ID, &menu);
    }
    EXPECT_EQ(walk, (std::vector<std::string>{"MENU1=File", "  EXIT_ALL=Exit", "MENU2=Options", "MENU3=About",
                                              "  EXEC_1=Web Site", "  LOAD0_AboutFile=About Hardware..."}));

    int exec1 = cvi::headless::findMenuItem(bar, "EXEC_1");
    chosen.clear();
    // chooseMenuItem acts as a user's choice. The callback receives the bar, the item, the panel
    // owning the bar and the installed data.
    EXPECT_EQ(cvi::headless::chooseMenuItem(bar, exec1), 0);
    ASSERT_EQ(chosen.size(), 1u);
    EXPECT_EQ(chosen[0].menuBar, bar);
    EXPECT_EQ(chosen[0].item, exec1);
    EXPECT_EQ(chosen[0].panel, panel);
    EXPECT_EQ(chosen[0].data, &chosen);

    int unknown = 0;
    // 9999 is not an id in this bar, so both reading an attribute and choosing it give
    // UIEMenuItemInvalid.
    EXPECT_EQ(GetMenuBarAttribute(bar, 9999, ATTR_CONSTANT_NAME, &unknown), UIEMenuItemInvalid);
    EXPECT_EQ(cvi::headless::chooseMenuItem(bar, 9999), UIEMenuItemInvalid);
}

TEST_F(Menus, AMenuBarThatCannotBeLoadedLeavesThePanelWithout) {
    int panel = LoadPanel(0, "COMCombo.uir", 1);
    // Each of the three failed loads leaves the panel's ATTR_PANEL_MENU_BAR at 0.
    EXPECT_EQ(LoadMenuBar(panel, "", 1), UIEFileNotFound);
    EXPECT_EQ(LoadMenuBar(panel, "COMCombo.uir", 1), UIEResourceNotFound);
    EXPECT_EQ(LoadMenuBar(panel, "TwoPanels.uir", 2), UIEResourceNotFound);
    int onPanel = -1;
    GetPanelAttribute(panel, ATTR_PANEL_MENU_BAR, &onPanel);
    EXPECT_EQ(onPanel, 0);
    // Discarding the panel takes its menu bar with it.
    int bar = LoadMenuBar(panel, "TwoPanels.uir", 1);
    DiscardPanel(panel);
    int first = 0;
    // After the discard, the bar's handle is refused with UIEMenuBarInvalid.
    EXPECT_EQ(GetMenuBarAttribute(bar, 0, ATTR_FIRST_MENU_ID, &first), UIEMenuBarInvalid);
}
