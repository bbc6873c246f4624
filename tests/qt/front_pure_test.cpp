// The front end's translations without windows: key codes, label shortcuts, file type lists.
#include "qt/front/keycodes.h"
#include "qt/front/look.h"
#include "qt/front/popups.h"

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

} // namespace
