// The manuals of the application folder, read back with a real PDF reader (pdftotext, package
// poppler-utils): each reads without a complaint and holds every non-empty line of its source text,
// whole and in order.
//
// Both texts are compared line by line after the same normalisation: every run of white space
// (blanks, tabs, the form feed between pages) becomes one blank, and blanks at either end go; empty
// lines do not count. A source line must equal one line of the read-back text as a whole, so a line
// split in two, cut short or run into its neighbour fails. Lines that only the PDF has (the page
// numbers) are passed over.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <set>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;

namespace {

std::string fileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Line {
    int number; // in the file, from 1
    std::string text;
};

std::vector<Line> normalisedLines(const std::string& text) {
    std::vector<Line> lines;
    std::string line;
    int number = 1;
    auto finish = [&] {
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        if (!line.empty()) {
            lines.push_back({number, line});
        }
        line.clear();
    };
    for (char c : text) {
        if (c == '\n' || c == '\f') {
            finish();
            number += c == '\n';
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\v') {
            if (!line.empty() && line.back() != ' ') {
                line += ' ';
            }
        } else {
            line += c;
        }
    }
    finish();
    return lines;
}

struct Reading {
    bool started = false;
    int status = -1;
    std::string text;
    std::string complaints;
};

// pdftotext -layout keeps each printed line on a line of its own, in the order of the page.
Reading readBack(const fs::path& pdf, const fs::path& work) {
    Reading r;
    const std::string out = (work / (pdf.stem().string() + ".txt")).string();
    const std::string err = (work / (pdf.stem().string() + ".err")).string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::string tool = "pdftotext", layout = "-layout", enc = "-enc", utf8 = "UTF-8", in = pdf.string(),
                target = out;
    char* argv[] = {tool.data(), layout.data(), enc.data(), utf8.data(), in.data(), target.data(), nullptr};
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, tool.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        r.complaints = std::string("pdftotext cannot be started (") + std::strerror(spawned) +
                       "): it comes with the package poppler-utils, which scripts/install-deps.sh installs";
        return r;
    }
    r.started = true;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.text = fileText(out);
    r.complaints = fileText(err);
    return r;
}

} // namespace

TEST(Manuals, ReadBackWithAPdfReaderTheyHoldTheirSourceTextWhole) {
    ASSERT_NE(std::getenv("ORRIS_SOURCE_DIR"), nullptr);
    ASSERT_NE(std::getenv("ORRIS_APP_DIR"), nullptr);
    const fs::path sources = fs::path(std::getenv("ORRIS_SOURCE_DIR")) / "lightcontrol" / "manuals";
    const fs::path app = std::getenv("ORRIS_APP_DIR");
    const fs::path work = fs::path(::testing::TempDir()) / ("manuals_" + std::to_string(::getpid()));
    fs::create_directories(work);

    std::set<std::string> texts, pdfs;
    for (const auto& entry : fs::directory_iterator(sources)) {
        if (entry.path().extension() == ".txt") {
            texts.insert(entry.path().stem().string());
        }
    }
    for (const auto& entry : fs::directory_iterator(app)) {
        if (entry.path().extension() == ".pdf") {
            pdfs.insert(entry.path().stem().string());
        }
    }
    ASSERT_FALSE(texts.empty()) << sources;
    EXPECT_EQ(pdfs, texts) << "every manual in " << app << " is made from a text in " << sources;

    for (const std::string& manual : texts) {
        SCOPED_TRACE(manual);
        const fs::path pdf = app / (manual + ".pdf");
        if (!fs::exists(pdf)) {
            continue; // reported above
        }
        const Reading r = readBack(pdf, work);
        ASSERT_TRUE(r.started) << r.complaints;
        ASSERT_EQ(r.status, 0) << r.complaints;
        EXPECT_EQ(r.complaints, "");

        const std::vector<Line> want = normalisedLines(fileText(sources / (manual + ".txt")));
        const std::vector<Line> got = normalisedLines(r.text);
        ASSERT_FALSE(want.empty());
        size_t at = 0;
        for (const Line& line : want) {
            size_t found = at;
            while (found < got.size() && got[found].text != line.text) {
                ++found;
            }
            if (found == got.size()) {
                ADD_FAILURE() << manual << ".txt:" << line.number << " \"" << line.text
                              << "\" is not a whole line of the PDF's text after what came before it; the "
                                 "PDF reads:\n"
                              << r.text;
                break;
            }
            at = found + 1;
        }
    }
    fs::remove_all(work);
}
