// The two writers of the configuration file: the product choice and the saved control values.

#include "menusfixture.h"

#include "ctrlaccess.h"

#include "win/profile.h"

#include <cstdio>

namespace {

// No members of its own; it relies on the config helpers of `MenusTest`.
class ConfigTest : public MenusTest {};

// Only `[SAVE]` entries whose exact name is a parameter control with a saved form are rewritten.
// Comments, other sections, lines without '=' and unmatched names come back byte for byte.
TEST_F(ConfigTest, SaveRewritesParametersWithTheirOwnValuesAndKeepsEverythingElse) {
    writeConfig("; kept as it is\n"
                "[Section]\n"
                "Key=Morrowick.uir\n"
                "Power=3\n"
                "[SAVE]\n"
                "G_D_INQ_1=5\n"
                "P_D_INQ_0=99\n"
                "F_F_INQ_0=9\n"
                "T_S_INQ_0=old\n"
                "E_0_INQ_0=x\n"
                "X_Q_INQ_0=8\n"
                "NOPARAM=keep\n"
                "G_D_OUT_2=1\n"
                "MISSING_CTRL=1\n"
                "NOEQUALS\n"
                "g_d_inq_1=7\n"
                "[Other]\n"
                "P_D_INQ_0=55\n");
    const int panel = decodeMain("TestSave.uir");
    // The file holds 5 for this entry. Setting 3 shows that the control's current value is
    // written, not the file's.
    SetCtrlVal(panel, id(panel, "G_D_INQ_1"), 3);

    EXPECT_EQ(MainWorking_SaveToIni(), 1);

    // P_D_INQ_0 is sent scaled (40 of 100 gives 1638) but saved as the control shows it; F is cut
    // toward zero; a type with no saved form (Q), a non-parameter, a reply and a lower-case name
    // keep their values.
    EXPECT_EQ(readConfig(), "; kept as it is\n"
                            "[Section]\n"
                            "Key=Morrowick.uir\n"
                            "Power=3\n"
                            "[SAVE]\n"
                            "G_D_INQ_1=3\n"
                            "P_D_INQ_0=40\n"
                            "F_F_INQ_0=2\n"
                            "T_S_INQ_0=hello\n"
                            "E_0_INQ_0=\n"
                            "X_Q_INQ_0=8\n"
                            "NOPARAM=keep\n"
                            "G_D_OUT_2=1\n"
                            "MISSING_CTRL=1\n"
                            "NOEQUALS\n"
                            "g_d_inq_1=7\n"
                            "[Other]\n"
                            "P_D_INQ_0=55\n");
}

// If the same name appears twice in different case, neither entry is rewritten, so both lines come
// back unchanged.
TEST_F(ConfigTest, SaveNeverWritesOverAnotherEntryOfTheSameNameInOtherCase) {
    // The profile writer would find g_d_inq_1 first: neither entry may change.
    const std::string text = "[SAVE]\ng_d_inq_1=7\nG_D_INQ_1=5\n";
    writeConfig(text);
    const int panel = decodeMain("TestSave.uir");
    SetCtrlVal(panel, id(panel, "G_D_INQ_1"), 2);
    MainWorking_SaveToIni();
    EXPECT_EQ(readConfig(), text);
}

// Only the text before the first newline is written, so the value cannot inject a new section or
// key into the file.
TEST_F(ConfigTest, SaveKeepsTextValuesOnOneLine) {
    writeConfig("[SAVE]\nT_S_INQ_0=old\n");
    const int panel = decodeMain("TestSave.uir");
    SetCtrlVal(panel, id(panel, "T_S_INQ_0"), "first\n[Section]\nKey=x");
    MainWorking_SaveToIni();
    EXPECT_EQ(readConfig(), "[SAVE]\nT_S_INQ_0=first\n");
}

// With no file and no entries, saving still returns 1 and creates no content.
TEST_F(ConfigTest, SaveWithoutFileOrEntriesWritesNothing) {
    decodeMain("TestSave.uir");
    EXPECT_EQ(MainWorking_SaveToIni(), 1);
    EXPECT_EQ(readConfig(), "");
}

// One row of the product-choice table, with a fixed case for the first run, the dialog and an
// unknown mode.
struct ChoiceCase {
    const char* what;
    unsigned mode;
    const char* panelFile;
    int photoSensor;       // -1: leave the check box as loaded
    const char* portItem;  // COM_POWER item to choose, null: the list as decoded
    int openPort;          // PortWork's port
    const char* expectKey; // null: Key not written
    const char* expectPower;
};

TEST_F(ConfigTest, ChoiceStoresPanelAndPort) {
    const ChoiceCase cases[] = {
        {"first run, box ticked, no port", 1, "GetProduct.uir", 1, nullptr, -1, "Morrowick.uir", "-1"},
        {"first run, box off, COM7 open", 1, "GetProduct.uir", 0, nullptr, 7, "DINAMIC_LEDS.uir", "7"},
        {"dialog, COM4 chosen", 2, "GetProductIn.uir", 1, "COM4", 3, "Morrowick.uir", "4"},
        {"dialog, Refresh chosen", 2, "GetProductIn.uir", 0, nullptr, 3, "DINAMIC_LEDS.uir", "5"},
        {"panel without the box", 1, "TestSave.uir", -1, nullptr, -1, "Morrowick.uir", "-1"},
        {"unknown mode", 3, "GetProduct.uir", 1, nullptr, 7, nullptr, "5"},
    };
    for (const ChoiceCase& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from `Power=5`. In the unknown-mode row, mode 3 leaves `Key` empty and
        // `Power` at 5.
        writeConfig("[Section]\nKey=\nPower=5\n");
        const int panel = decodeMain(c.panelFile);
        if (c.photoSensor >= 0) {
            SetCtrlVal(panel, id(panel, "V_D_OUO_2"), c.photoSensor);
        }
        if (c.portItem != nullptr) {
            const int ring = id(panel, "COM_POWER");
            // The new item goes at the end of the list and is chosen by index, count - 1.
            InsertListItem(panel, ring, -1, c.portItem, c.portItem);
            int count = 0;
            GetNumListItems(panel, ring, &count);
            SetCtrlIndex(panel, ring, count - 1);
        }
        PortWork.port = c.openPort;
        EXPECT_EQ(MainWorking_SaveCnfig(c.mode, &MainWork.mainRecord), 1);
        // The port is reset to -1 after each case so the next row starts with no open port.
        PortWork.port = -1;

        char key[100];
        GetPrivateProfileStringA("Section", "Key", "", key, sizeof key, configPath().c_str());
        EXPECT_STREQ(key, c.expectKey != nullptr ? c.expectKey : "");
        char power[100];
        GetPrivateProfileStringA("Section", "Power", "", power, sizeof power, configPath().c_str());
        EXPECT_STREQ(power, c.expectPower);
        // Each row decodes its own panel, so the panel is discarded before the next one is loaded.
        DiscardPanel(panel);
    }
}

} // namespace
