// The panel-file format: the parser on good and bad texts, the product files as written, the build
// tool's refusal of a bad file, and the embedding through a static library.
#include "cvi/panelfile.h"
#include "cvi/panelstore.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

// This is passed to posix_spawn so that the tool runs with this process's environment.
extern char** environ;

namespace {

// Reads the whole file as bytes. A file that cannot be opened gives an empty string, which the
// parser refuses as holding no panel and no menu bar.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Root of the source tree, given by a compile-time macro; the product panel files and the bad
// panel folder lie under it.
std::string sourceDir() {
    return ORRIS_TEST_SOURCE_DIR;
}

// Linear search by constant name that returns the first match, or nullptr if no control has that
// name.
const cvi::PanelFileControl* find(const cvi::PanelFilePanel& p, const std::string& name) {
    for (auto& c : p.controls) {
        if (c.constantName == name) {
            return &c;
        }
    }
    return nullptr;
}

} // namespace

TEST(PanelFile, ParsesPanelsControlsAndMenuBar) {
    const char* text = R"(# comment
panel ONE
    title "A \"quoted\" title" # trailing comment
    size 100 200
control N numeric
    type int
    value -1
    range -1 2147483647
    step 10
    text-size 12
    rect 1 2 3 4
control R ring
    label "Sensor Gain"
    item "X1" 1
    item "X48" 5
    value 5
    rect 5 6 7 8
control G graph
    y-range 0 50
    y-autoscale
    rect 9 9 90 90
panel TWO
    title ""
    size 10 20
    position 3 4
menubar MENUBAR
menu MENU1 "File"
    item EXIT_ALL "Exit"
menu MENU2 "Empty"
)";
    // The file name is used only to prefix error messages.
    auto r = cvi::parsePanelFile(text, "t.uir");
    ASSERT_TRUE(r.file) << r.error;
    const cvi::PanelFile& f = *r.file;
    ASSERT_EQ(f.panels.size(), 2u);
    EXPECT_EQ(f.panels[0].title, "A \"quoted\" title");
    EXPECT_EQ(f.panels[0].height, 100);
    EXPECT_EQ(f.panels[0].width, 200);
    // top is optional: panel ONE has no position line, so it stays empty, while panel TWO's
    // "position 3 4" gives top 3.
    EXPECT_FALSE(f.panels[0].top);
    EXPECT_EQ(*f.panels[1].top, 3);
    const auto& n = f.panels[0].controls[0];
    EXPECT_EQ(n.dataType, VAL_INTEGER);
    EXPECT_EQ(*n.number, -1);
    // The range maximum is kept as a double, so 2147483647 compares as 2147483647.0.
    EXPECT_EQ(*n.max, 2147483647.0);
    EXPECT_EQ(*n.step, 10);
    EXPECT_EQ(*n.textSize, 12);
    // rect is read as top, left, height, width: "rect 1 2 3 4" gives top 1 and width 4, the same
    // order as the placeholder check below.
    EXPECT_EQ(n.top, 1);
    EXPECT_EQ(n.width, 4);
    const auto& ring = f.panels[0].controls[1];
    ASSERT_EQ(ring.items.size(), 2u);
    EXPECT_EQ(ring.items[1].label, "X48");
    EXPECT_EQ(ring.items[1].number, 5);
    const auto& graph = f.panels[0].controls[2];
    EXPECT_EQ(*graph.yMax, 50);
    EXPECT_TRUE(graph.yAutoscale);
    // Only y-autoscale was given, so the x flag stays false.
    EXPECT_FALSE(graph.xAutoscale);
    ASSERT_TRUE(f.menuBar);
    ASSERT_EQ(f.menuBar->menus.size(), 2u);
    EXPECT_EQ(f.menuBar->menus[0].items[0].constantName, "EXIT_ALL");
    // A menu with no item lines is accepted and keeps an empty item list.
    EXPECT_TRUE(f.menuBar->menus[1].items.empty());
}

// Each bad text is refused at the line that is wrong, with a message that says what is wrong.
TEST(PanelFile, RejectsBadTextsNamingFileAndLine) {
    const std::string head = "panel P\ntitle \"t\"\nsize 10 10\n"; // lines 1-3
    struct Case {
        std::string text;
        int line;
        const char* fragment;
    } cases[] = {
        {head + "control A numeric\nrect 1 1 1 1\nwobble 3\n", 6, "unknown control property \"wobble\""},
        {head + "control A dial\n", 4, "unknown control kind \"dial\""},
        {head + "control A numeric\n", 4, "needs a rect"},
        {head + "control A numeric\nrect 1 1 1 1\ncontrol A string\nrect 1 1 1 1\n", 6,
         "already has a control named A"},
        {head + "control A numeric\ntype int\nrange 0 10\nvalue 11\nrect 1 1 1 1\n", 4, "outside its range"},
        {head + "control A numeric\ntype int\nvalue 1.5\nrect 1 1 1 1\n", 4, "does not fit"},
        {head + "control A numeric\nvalue \"x\"\n", 5, "must be a number"},
        {head + "control A string\nvalue 3\n", 5, "must be a text in double quotes"},
        {head + "control A ring\nitem \"X\" 1\nvalue 2\nrect 1 1 1 1\n", 4,
         "no item of ring A carries its value"},
        {head + "control A numeric\nlabel \"open\n", 5, "not closed"},
        {head + "control A command-button\nvalue 1\n", 5, "does not apply to a command-button"},
        {head + "control A numeric\nrange 5 1\n", 5, "minimum is above the maximum"},
        {head + "control A string\nrect 1 1 0 5\n", 5, "at least 1"},
        {"panel P\nsize 10 10\ncontrol A numeric\nrect 1 1 1 1\n", 1, "needs a title and a size"},
        {head + "panel Q\ntitle \"q\"\nsize 1 1\npanel R\n", 7, "at most two panels"},
        {"menubar M\nmenubar N\n", 2, "at most one menu bar"},
        {"item X \"x\"\n", 1, "outside a panel or control"},
        {"menubar M\nmenu A \"a\"\nitem A \"b\"\n", 3, "already has a menu or item named A"},
        {"", 1, "holds no panel and no menu bar"},
        {head + "control A-B numeric\n", 4, "letters, digits and underscores"},
        {head + "control A numeric\ny-autoscale\n", 5, "does not apply to a numeric"},
        {head + "control A text-message\ntext-size 5\n", 5, "text size must lie in 6..72"},
        {head + "close-control NONE\ncontrol A command-button\nrect 1 1 1 1\n", 1,
         "has no control NONE for its close control"},
        {head + "control A command-button\nshortcut-key space\n", 5, "a shortcut key is enter or esc"},
        {head + "control A numeric\nshortcut-key enter\n", 5, "does not apply to a numeric"},
        // The count of arguments is checked before the kind.
        {head + "control A text-message\nlabel\n", 5, "\"label\" takes 1 argument, found 0"},
        {head + "control A text-message\nlabel \"x\"\n", 5, "does not apply to a text-message"},
        {head + "control A check-box\noff-text \"x\"\n", 5, "does not apply to a check-box"},
        {head + "control A command-button\ntype int\n", 5, "does not apply to a command-button"},
        {head + "control A graph\ny-range 5 5\n", 5, "minimum below its maximum"},
    };
    for (const auto& c : cases) {
        auto r = cvi::parsePanelFile(c.text, "Bad.uir");
        EXPECT_FALSE(r.file) << c.text;
        EXPECT_EQ(r.errorLine, c.line) << r.error;
        // rfind with start 0 matches only at the beginning, so this checks that the message starts
        // with "Bad.uir:<line>: ".
        EXPECT_EQ(r.error.rfind("Bad.uir:" + std::to_string(c.line) + ": ", 0), 0u) << r.error;
        EXPECT_NE(r.error.find(c.fragment), std::string::npos) << r.error;
    }
}

TEST(PanelFile, ProductFilesHoldTheirControlsAsSpecified) {
    auto product =
        cvi::parsePanelFile(readFile(sourceDir() + "/lightcontrol/panels/GetProduct.uir"), "GetProduct.uir");
    ASSERT_TRUE(product.file) << product.error;
    const auto& p = product.file->panels.at(0);
    EXPECT_EQ(p.constantName, "PANEL");
    EXPECT_EQ(p.title, "Untitled Panel");
    EXPECT_EQ(p.height, 383);
    EXPECT_EQ(p.width, 329);
    std::vector<std::string> order;
    for (auto& c : p.controls) {
        order.push_back(c.constantName);
    }
    EXPECT_EQ(order,
              (std::vector<std::string>{"PORTCOMBOUI", "SAVE_LOAD", "V_D_OUO_2", "V_S_IN2", "TEXTMSG"}));
    const auto* ph = find(p, "PORTCOMBOUI");
    // The first control is a placeholder; its rect is checked as top, left, height, width.
    EXPECT_EQ(ph->style, CTRL_PLACEHOLDER);
    EXPECT_EQ((std::vector<int>{ph->top, ph->left, ph->height, ph->width}),
              (std::vector<int>{201, 37, 162, 256}));
    EXPECT_EQ(*find(p, "SAVE_LOAD")->label, "Save Configuration and Reload");
    EXPECT_EQ(find(p, "V_D_OUO_2")->style, CTRL_CHECK_BOX);
    EXPECT_EQ(*find(p, "V_D_OUO_2")->label, "Include PhotoSensor");
    EXPECT_TRUE(find(p, "V_S_IN2")->hidden);
    EXPECT_EQ(*find(p, "V_S_IN2")->text, "2");
    // V_S_IN2 has a text but no label, so the optional label stays empty.
    EXPECT_FALSE(find(p, "V_S_IN2")->label);
    EXPECT_EQ(*find(p, "TEXTMSG")->text, "Configration Hardware");

    auto combo =
        cvi::parsePanelFile(readFile(sourceDir() + "/lightcontrol/panels/COMCombo.uir"), "COMCombo.uir");
    ASSERT_TRUE(combo.file) << combo.error;
    const auto& c = combo.file->panels.at(0);
    EXPECT_EQ(c.title, " ");
    EXPECT_EQ(c.height, 130);
    EXPECT_EQ(c.width, 180);
    ASSERT_EQ(c.controls.size(), 3u);
    EXPECT_EQ(c.controls[0].constantName, "EXIT_BUTTON");
    EXPECT_EQ(c.controls[0].callback, "ExitCallBak");
    EXPECT_EQ(*c.controls[0].label, "__Exit");
    EXPECT_EQ(c.controls[1].constantName, "PORTCOMBO");
    EXPECT_EQ(c.controls[1].dataType, VAL_STRING);
    // The string ring starts with no items.
    EXPECT_TRUE(c.controls[1].items.empty());
    EXPECT_EQ(*c.controls[2].text, " ");
}

// The build runs the tool over the panel folder: a bad file stops it with the file and line.
TEST(PanelFile, EmbeddingToolFailsOnAFileThatDoesNotParse) {
    // The path to the tool comes from a compile-time macro. The tool is run with the output path
    // and the bad file as its arguments.
    std::string tool = CVI_PANEL_EMBED_TOOL;
    std::string bad = sourceDir() + "/tests/cvi/badpanels/Broken.uir";
    std::string out = ::testing::TempDir() + "embed_out.cpp";
    int errPipe[2];
    ASSERT_EQ(pipe(errPipe), 0);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's stderr, descriptor 2, goes into the pipe so the parent can read the message.
    posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    posix_spawn_file_actions_addclose(&actions, errPipe[0]);
    char* argv[] = {tool.data(), out.data(), bad.data(), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv, environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    // The parent closes its write end so that read reports end of file once the child exits.
    // Otherwise the read loop would wait forever.
    close(errPipe[1]);
    std::string err;
    char buf[256];
    for (ssize_t n; (n = read(errPipe[0], buf, sizeof buf)) > 0;) {
        err.append(buf, static_cast<size_t>(n));
    }
    close(errPipe[0]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(err.find("Broken.uir:7: unknown control property \"wobble\""), std::string::npos) << err;
}

// This function is declared here and defined outside this file. The test calls it, which links it
// in, and checks that it returns 1.
int cviTestEmbedLibMarker();

TEST(PanelFile, PanelsOfAStaticLibraryReachTheExecutableInAnyLetterCase) {
    EXPECT_EQ(cviTestEmbedLibMarker(), 1);
    // The lookup ignores letter case: "twopanels.UIR" finds the file whose name contains
    // TwoPanels.uir.
    auto f = cvi::findPanelFile("twopanels.UIR");
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->panels.size(), 2u);
    EXPECT_EQ(f->fileName.find("TwoPanels.uir") != std::string::npos, true);
    // An unknown name gives nullptr rather than an empty file.
    EXPECT_EQ(cvi::findPanelFile("nosuchfile.uir"), nullptr);
}
