// Band power over stored spectrum files: the band, the file sets, normalisation and the plot.

#include "spectrafixture.h"

#include "logfile.h"

#include <cstring>

namespace {

// Points are compared exactly, so the expected values are ones such as 0.25 and 0.5 that dividing
// the band sums gives with no rounding.
struct Point {
    double x, y;
    bool operator==(const Point& o) const { return x == o.x && y == o.y; }
};

} // namespace

// Each test writes its spectrum files into its own folder under DATA. It then fills either the
// last run's file list or the chosen file list, and reads the graph's plots back.
class BandPowerTest : public SpectraTest {
protected:
    // Writes a spectrum whose points around 500 nm sum to `sum` inside 495..505.
    std::string spectrumFile(const std::string& name, double sum) {
        std::string path = (dataDir / folder / name).string();
        // The points at 494 and 506 lie one step outside the band and carry 1000, so any error at
        // a band edge shows at once. Inside the band, sum/4 + sum/2 + sum/4 gives sum; for
        // example, 40 is written as 10, 20, 10.
        const double x[] = {300, 494, 495, 500, 505, 506, 600};
        const double y[] = {1000, 1000, sum / 4, sum / 2, sum / 4, 1000, 1000};
        // The limits 250 and 700 take in every x written here; the call answers 1 when the file is
        // written.
        EXPECT_EQ(LogFile_OpenWriteDouble(&LogWork, x, y, 7, path.c_str(), 250, 700), 1);
        return path;
    }
    // Must run before spectrumFile, which builds its paths from folder.
    void setUpFolder() {
        decodeSpectra();
        folder = newPrefix();
        std::filesystem::create_directories(dataDir / folder);
    }
    void runFiles(const std::vector<std::string>& names) {
        // The list is sized to the number of names before any name is added.
        HelpFilesName_initTotalFiles(&SpectrumParam.runFiles, static_cast<int>(names.size()));
        for (const auto& n : names) {
            HelpFilesName_AddFile(&SpectrumParam.runFiles, n.c_str());
        }
    }
    void chosenFiles(const std::vector<std::string>& names) {
        // The previous list is freed first, since a test may call this again for each case.
        LogFile_FreeList(&LogWork);
        LogWork.chosenFiles = static_cast<char**>(std::calloc(names.size(), sizeof(char*)));
        for (const auto& n : names) {
            LogWork.chosenFiles[LogWork.chosenCount++] = strdup(n.c_str());
        }
    }
    // The points of the trace's current plot.
    std::vector<Point> trace(int t) {
        // The plot is the one whose handle GraphWork keeps for trace t. Without one, the test
        // fails and the trace reads as empty.
        for (const auto& p : plots()) {
            if (p.handle == GraphWork.plots[static_cast<std::size_t>(t)]) {
                std::vector<Point> points;
                for (std::size_t i = 0; i < p.points->x.size(); ++i) {
                    points.push_back({p.points->x[i], p.points->y[i]});
                }
                return points;
            }
        }
        ADD_FAILURE() << "trace " << t << " has no plot";
        return {};
    }
    // Answers -1 when the trace has no plot.
    int colourOf(int t) {
        for (const auto& p : plots()) {
            if (p.handle == GraphWork.plots[static_cast<std::size_t>(t)]) {
                return p.color;
            }
        }
        return -1;
    }
    std::string folder;
};

TEST(BandSum, IncludesBothEdgesAndStopsAtTheFirstPointAboveTheBand) {
    const double x[] = {494, 495, 498, 500, 502, 505, 506};
    const double y[] = {1, 2, 4, 8, 16, 32, 64};
    // With y = 1, 2, 4 … 64, the band 495..505 sums to 2+4+8+16+32 = 62. Width 11 halves to 5 as
    // well, so it gives 62 too. Width 5 gives 498..502, which is 4+8+16 = 28. A centre of 800
    // takes in no point, so it gives 0.
    struct Case {
        int centre, width;
        double sum;
    } cases[] = {{500, 10, 62}, {500, 11, 62}, {500, 5, 28}, {800, 10, 0}};
    for (const Case& c : cases) {
        EXPECT_EQ(Envelop_CalculateSumYFromTo(x, y, c.centre, c.width / 2, 7), c.sum)
            << c.centre << "/" << c.width;
    }
    // Points are taken in file order: one above the band ends the sum even if later ones are inside.
    const double unordered[] = {500, 510, 501};
    // 500 is inside the band and adds y[0] = 1; 510 lies above 505 and ends the sum, so 501 is
    // never read.
    EXPECT_EQ(Envelop_CalculateSumYFromTo(unordered, y, 500, 5, 3), 1);
}

TEST_F(BandPowerTest, TheLastRunsFilesOfOneChannelAreNormalisedByTheLargest) {
    setUpFolder();
    runFiles({spectrumFile("r_00001_9_0_0.csv", 10), spectrumFile("r_00001_9_1_1.csv", 80),
              spectrumFile("r_00001_9_2_0.csv", 20), spectrumFile("r_00001_9_3_1.csv", 40),
              spectrumFile("r_00001_9_4_0.csv", 40), spectrumFile("r_00001_9_5_1.csv", 20)});
    // Only the _0 files, with sums 10, 20 and 40, feed trace 0. Divided by the largest, 40, they
    // give 0.25, 0.5 and 1.0 at positions 1 to 3.
    Envelop_CalculatePower(0, &SpectrumParam, 500, 10, 1, 0);
    EXPECT_EQ(trace(0), (std::vector<Point>{{1, 0.25}, {2, 0.5}, {3, 1.0}}));

    // The channel-1 button reads its controls, replaces trace 1 and leaves trace 0.
    setInt("SPC_WAVELENGTH_1", 500);
    setInt("SPC_WIDTHW_1", 11);
    setInt("SPC_WORKON_1", 1);
    // The channel-1 files hold 80, 40 and 20; divided by 80 they give 1.0, 0.5 and 0.25.
    cvi::headless::commit(panel, id(panel, "SPC_CALCULATE_1"));
    EXPECT_EQ(trace(1), (std::vector<Point>{{1, 1.0}, {2, 0.5}, {3, 0.25}}));
    EXPECT_EQ(trace(0).size(), 3u);
    EXPECT_EQ(plots().size(), 2u);
    // Trace 0 is drawn yellow and trace 1 green.
    EXPECT_EQ(colourOf(0), VAL_YELLOW);
    EXPECT_EQ(colourOf(1), VAL_GREEN);
}

TEST_F(BandPowerTest, AnUnreadableChosenFileMovesTheLaterOnesUp) {
    setUpFolder();
    const std::string empty = (dataDir / folder / "empty.csv").string();
    // The file holds only a count line. Like the missing file, it gives no point.
    std::ofstream(empty) << "3\n";
    chosenFiles({spectrumFile("a.csv", 30), (dataDir / folder / "missing.csv").string(), empty,
                 spectrumFile("b_1.csv", 60), spectrumFile("c_0.csv", 15)});
    // The chosen files are not filtered by channel.
    Envelop_CalculatePower(0, &SpectrumParam, 500, 10, 0, 1);
    // The readable sums are 30, 60 and 15. Divided by 60 they give 0.5, 1.0 and 0.25, taking
    // positions 1 to 3 with no gaps.
    EXPECT_EQ(trace(1), (std::vector<Point>{{1, 0.5}, {2, 1.0}, {3, 0.25}}));
}

TEST_F(BandPowerTest, WithoutAPositiveLargestSumTheSumsArePlottedAsTheyAre) {
    setUpFolder();
    struct Case {
        int centre;
        std::vector<double> sums;
        std::vector<Point> points;
    } cases[] = {{900, {10, 20}, {{1, 0}, {2, 0}}}, // the band lies outside what the files hold
                 {500, {-10, -20}, {{1, -10}, {2, -20}}},
                 {500, {-10, 20}, {{1, -0.5}, {2, 1}}}};
    // A centre of 900 lies past 700, so both sums are 0 and the largest is not positive. With -10
    // and -20 the largest is negative, so the sums stay as they are. With -10 and 20 the largest
    // is 20, giving -0.5 and 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.centre);
        // The same two names are rewritten in each case.
        chosenFiles({spectrumFile("n0.csv", c.sums[0]), spectrumFile("n1.csv", c.sums[1])});
        Envelop_CalculatePower(0, &SpectrumParam, c.centre, 10, 0, 0);
        EXPECT_EQ(trace(0), c.points);
    }
    // An empty set replaces the trace by an empty plot.
    chosenFiles({});
    // With no file there is no largest sum, and the plot has no points.
    Envelop_CalculatePower(0, &SpectrumParam, 500, 10, 0, 0);
    EXPECT_TRUE(trace(0).empty());
}
