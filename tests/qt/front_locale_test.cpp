// The Qt front end under a locale with a decimal comma (de_DE.UTF-8, built into a folder of the
// test's own): the application object takes the user's locale, and the front end keeps the C rules
// for numbers in the C library and in the widgets. This binary sets the locale up in its own main,
// before the front end makes the application object.
#include "front_env.h"

#include "mainworking.h"

#include "qt/front/customplot.h"
#include "qt/front/cviqt.h"

#include <QDoubleSpinBox>
#include <QLocale>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace {

std::string skipReason; // why the comma locale could not be made; empty when it was

// Points the process at the comma locale in folder (folder/de_DE.UTF-8, for LOCPATH).
void useCommaLocale(const std::filesystem::path& folder) {
    setenv("LOCPATH", folder.c_str(), 1);
    unsetenv("LC_ALL");
    unsetenv("LC_NUMERIC");
    setenv("LANG", "de_DE.UTF-8", 1);
}

// Builds de_DE.UTF-8 with localedef into folder and points the process at it.
std::string makeCommaLocale(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    const std::string target = (folder / "de_DE.UTF-8").string();
    const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", target.c_str(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    const int r = posix_spawnp(&pid, "localedef", &actions, nullptr, const_cast<char**>(argv), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (r != 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "localedef cannot build de_DE.UTF-8 (the Debian package locales brings it)";
    }
    useCommaLocale(folder);
    return {};
}

class CommaLocale : public fronttest::FrontTest {
protected:
    void SetUp() override {
        if (!skipReason.empty()) {
            GTEST_SKIP() << skipReason;
        }
        fronttest::FrontTest::SetUp();
    }
};

} // namespace

TEST_F(CommaLocale, TheProcessFormatsAndReadsNumbersWithThePoint) {
    // The user's locale is there: Qt sees it, and the C library took it for everything but numbers.
    ASSERT_EQ(QLocale::system().decimalPoint().toStdString(), ",");
    ASSERT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char text[32];
    std::snprintf(text, sizeof text, "%5.2f,%1.2f|%f", 500.5, 2.5, 1.25);
    EXPECT_STREQ(text, "500.50,2.50|1.250000");
    float x = 0, y = 0;
    EXPECT_EQ(std::sscanf("500.50,2.50", "%f,%f", &x, &y), 2);
    EXPECT_FLOAT_EQ(x, 500.5f);
    EXPECT_FLOAT_EQ(y, 2.5f);
    EXPECT_DOUBLE_EQ(std::strtod("12.34", nullptr), 12.34);
    // Qt's own conversions, which the widgets use.
    EXPECT_EQ(QLocale().toString(1234.5, 'f', 2).toStdString(), "1234.50");
    bool ok = false;
    EXPECT_EQ(QLocale().toDouble(QStringLiteral("12.34"), &ok), 12.34);
    EXPECT_TRUE(ok);
    QLocale().toDouble(QStringLiteral("12,34"), &ok);
    EXPECT_FALSE(ok);
}

TEST_F(CommaLocale, AReplyWithADecimalPointShowsWhole) {
    // The pulse generator's float field; its panel file's steps (0.1, 0.5) read at load.
    const int panel = show("DOLMARIN.UIR");
    const int field = find(panel, "O_F_IN0_0");
    float step = 0; // a value attribute has the control's type
    GetCtrlAttribute(panel, find(panel, "O_F_IN0_5"), ATTR_INCR_VALUE, &step);
    EXPECT_FLOAT_EQ(step, 0.1f);

    // A text reply bound to the field, as the receive thread shows it.
    ReplyBinding binding{'X', 'S', 0, 0, field, 0};
    MainWorking_SetCtrlValAsChar(panel, &binding, "12.34");
    float value = 0;
    GetCtrlVal(panel, field, &value);
    EXPECT_FLOAT_EQ(value, 12.34f);
    auto* box = widgetAs<QDoubleSpinBox>(panel, field);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(waitFor([&] { return box->text() == QStringLiteral("12.34"); }, std::chrono::seconds(60)))
        << box->text().toStdString();
}

TEST_F(CommaLocale, GraphAxesLabelWithThePoint) {
    const int panel = show("GraphSpectrum.uir");
    auto* plot = dynamic_cast<QCustomPlot*>(cviqt::controlWidget(panel, find(panel, "GRAPH1")));
    ASSERT_NE(plot, nullptr);
    plot->yAxis->setRange(0, 1);
    plot->replot();
    bool fraction = false;
    for (const QString& label : plot->yAxis->tickVectorLabels()) {
        EXPECT_FALSE(label.contains(QLatin1Char(','))) << label.toStdString();
        fraction = fraction || label.contains(QLatin1Char('.'));
    }
    EXPECT_TRUE(fraction);
}

int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) {
        listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    }
    // CTest builds the locale once for all locale tests; run by hand, the test builds its own.
    const char* shared = std::getenv("ORRIS_COMMA_LOCALE_DIR");
    const bool haveShared = shared != nullptr && *shared != '\0' &&
                            std::filesystem::is_directory(std::filesystem::path(shared) / "de_DE.UTF-8");
    std::string pattern = (std::filesystem::temp_directory_path() / "front_locale_XXXXXX").string();
    const char* folder = listing || haveShared ? nullptr : ::mkdtemp(pattern.data());
    if (haveShared) {
        useCommaLocale(shared);
    } else if (!listing) {
        skipReason = folder != nullptr ? makeCommaLocale(folder) : "no temporary folder";
    }
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    if (folder != nullptr) {
        std::filesystem::remove_all(folder);
    }
    return result;
}
