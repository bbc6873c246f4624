// The front end's translations without windows: key codes, label shortcuts, file type lists, where
// a window goes on its screen.
#include "qt/front/keycodes.h"
#include "qt/front/look.h"
#include "qt/front/popups.h"
#include "qt/screenfit.h"

#include "cvi/userint.h"

#include <gtest/gtest.h>

#include <QString>

namespace {

TEST(KeyCodes, QtKeysInTheRunTimesCodes) {
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        const char* text;
        int code;
    };
    const Case cases[] = {
        {Qt::Key_Return, Qt::NoModifier, "\r", 0x0500},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", 0x0500},
        {Qt::Key_Return, Qt::ShiftModifier, "\r", 0x10500},
        {Qt::Key_Return, Qt::ControlModifier, "\r", 0x20500},
        {Qt::Key_F10, Qt::NoModifier, "", 0x1800},
        {Qt::Key_F10, Qt::ShiftModifier, "", 0x11800},
        {Qt::Key_F1, Qt::NoModifier, "", 0x0F00},
        {Qt::Key_F12, Qt::NoModifier, "", 0x1A00},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", 0x0600},
        {Qt::Key_Tab, Qt::NoModifier, "\t", 0x0200},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", 0x10200},
        {Qt::Key_A, Qt::NoModifier, "a", 'a'},
        {Qt::Key_A, Qt::ShiftModifier, "A", 'A'},
        {Qt::Key_A, Qt::ControlModifier, "\x01", 'a' | VAL_MENUKEY_MODIFIER},
        {Qt::Key_5, Qt::NoModifier, "5", '5'},
        {Qt::Key_Shift, Qt::ShiftModifier, "", 0},
        {Qt::Key_Control, Qt::ControlModifier, "", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cviqt::cviKeyCode(c.key, c.mods, QString::fromLatin1(c.text)), c.code) << std::hex << c.key;
    }
}

TEST(Labels, DoubleUnderscoreMarksTheShortcut) {
    EXPECT_EQ(cviqt::mnemonicText("__OK"), "&OK");
    EXPECT_EQ(cviqt::mnemonicText("__Exit"), "&Exit");
    EXPECT_EQ(cviqt::mnemonicText("_B_OUD_0"), "_B_OUD_0");
    EXPECT_EQ(cviqt::mnemonicText("Salt & Pepper"), "Salt && Pepper");
    EXPECT_EQ(cviqt::mnemonicText("a__"), "a__");
    EXPECT_EQ(cviqt::plainText("__OK"), "OK");
}

TEST(FileTypes, ListsBecomeQtNameFilters) {
    EXPECT_EQ(cviqt::nameFilters("csv files(*.csv);all files(*.*)"),
              QStringList({"csv files (*.csv)", "all files (*.*)"}));
    EXPECT_EQ(cviqt::nameFilters("*.csv;*.txt"), QStringList({"*.csv (*.csv)", "*.txt (*.txt)"}));
    EXPECT_EQ(cviqt::nameFilters("data(*.csv;*.dat)"), QStringList({"data (*.csv *.dat)"}));
    EXPECT_TRUE(cviqt::nameFilters("").isEmpty());
}

// A window that lies on the free area with its frame keeps its place and size; one that does not is
// made no larger than the free area leaves and moved until its whole frame, title bar first, lies
// on it; the direction that keeps its length gains room for the other one's scroll bar.
TEST(ScreenFit, WindowsGoWhereTheirFrameLiesOnTheFreeArea) {
    const QMargins frame(1, 20, 1, 5); // left, title bar, right, bottom
    const int bar = 15;
    struct Case {
        const char* what;
        QRect free, want, shown;
    };
    const Case cases[] = {
        {"fits", {0, 0, 1920, 1080}, {84, 48, 1752, 1005}, {84, 48, 1752, 1005}},
        {"fits exactly with its frame", {0, 0, 1366, 768}, {1, 20, 1364, 743}, {1, 20, 1364, 743}},
        {"taller and wider than the screen, centred above its top",
         {0, 0, 1366, 768},
         {-193, -108, 1752, 1005},
         {1, 20, 1364, 743}},
        {"taller only: moved down, widened for the vertical bar",
         {0, 0, 1920, 1080},
         {500, -20, 600, 1200},
         {500, 20, 615, 1055}},
        {"wider only: moved right, heightened for the horizontal bar",
         {0, 0, 960, 540},
         {-37, 5, 1035, 300},
         {1, 20, 958, 315}},
        {"the bar's room is what the free area has",
         {0, 0, 960, 540},
         {-37, 5, 1035, 510},
         {1, 20, 958, 515}},
        {"a title bar above the top of a window that fits in size",
         {0, 0, 1366, 768},
         {100, 0, 400, 300},
         {100, 20, 400, 300}},
        {"past the right and bottom edges", {0, 0, 1366, 768}, {1200, 600, 400, 300}, {965, 463, 400, 300}},
        {"a free area below a top panel", {0, 30, 1366, 738}, {100, 10, 400, 300}, {100, 50, 400, 300}},
        {"a second screen to the right", {1920, 0, 1366, 768}, {1800, 100, 400, 300}, {1921, 100, 400, 300}},
        {"no screen", {}, {-50, -50, 400, 300}, {-50, -50, 400, 300}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qtscreen::fitOnScreen(c.want, c.free, frame, bar), c.shown) << c.what;
    }
}

} // namespace
