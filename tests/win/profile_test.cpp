#include "win/profile.h"

#include "support/waitfor.h"
#include "win/tempdir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// A file as a user might write it by hand.
const std::string handWritten = "; written by hand\n"
                                "[Section]\n"
                                "Key = Morrowick.uir   \n"
                                "  firsttime=GetProduct.uir\n"
                                "Menu\n"
                                "SoftwareName=\"Light Control\"\n"
                                "ExposeTime=7\n"
                                "Power=abc\n"
                                "Empty=\n"
                                "Negative= -12x\n"
                                "\n"
                                "[ save ]\n"
                                "G_D_INQ_1=5\n"
                                "; G_D_INQ_2=9\n"
                                "P_D_INQ_0 = 40\n"
                                "g_d_inq_1=6\n"
                                "NOEQUALS\n";

std::string readString(const std::string& file, const char* section, const char* key, const char* def,
                       DWORD size = 500, DWORD* result = nullptr) {
    std::string buf(size, '\x7f');
    DWORD n = GetPrivateProfileStringA(section, key, def, buf.data(), size, file.c_str());
    if (result) {
        *result = n;
    }
    return std::string(buf.c_str());
}

// The list a section read gives, with the NULs shown as '|'.
std::string readSection(const std::string& file, const char* section, DWORD size, DWORD* result) {
    std::string buf(size, '\x7f');
    *result = GetPrivateProfileSectionA(section, buf.data(), size, file.c_str());
    std::string shown = buf.substr(0, *result + 1);
    for (auto& c : shown) {
        if (c == '\0') {
            c = '|';
        }
    }
    return shown;
}

} // namespace

TEST(Profile, ReadsValuesFromAHandWrittenFile) {
    TempDir dir;
    dir.write("VQJ_Config.ini", handWritten);
    std::string f = dir.file("VQJ_Config.ini");
    struct Case {
        const char* section;
        const char* key;
        const char* def;
        const char* expected;
    } cases[] = {
        {"Section", "Key", "", "Morrowick.uir"},
        {"SECTION", "FirstTime", "GetProduct.uir", "GetProduct.uir"},
        {"Section", "Menu", "", ""},                      // no '=': the default
        {"Section", "Menu", "dflt  ", "dflt"},            // the default loses its trailing blanks
        {"Section", "SoftwareName", "", "Light Control"}, // quotes removed
        {"Section", "Empty", "dflt", ""},                 // an empty value is a value
        {"Section", "Missing", "GetProduct.uir", "GetProduct.uir"},
        {"Nowhere", "Key", nullptr, ""},
        {"save", "G_D_INQ_1", "", "5"}, // first of two names that differ in case
        {"SAVE", "P_D_INQ_0", "", "40"},
        {"SAVE", "; G_D_INQ_2", "none", "none"}, // comments are no entries
    };
    for (const auto& c : cases) {
        EXPECT_EQ(readString(f, c.section, c.key, c.def), c.expected) << c.section << "/" << c.key;
    }

    DWORD n = 0;
    EXPECT_EQ(readString(f, "Section", "Key", "", 500, &n), "Morrowick.uir");
    EXPECT_EQ(n, 13u);
    EXPECT_EQ(readString(f, "Section", "Key", "", 5, &n), "Morr");
    EXPECT_EQ(n, 4u);

    EXPECT_EQ(GetPrivateProfileIntA("Section", "ExposeTime", 5, f.c_str()), 7u);
    EXPECT_EQ(GetPrivateProfileIntA("Section", "Power", -1, f.c_str()), 0u); // not a number
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Section", "Negative", 0, f.c_str())), -12);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Section", "Empty", -1, f.c_str())), -1);
    EXPECT_EQ(static_cast<int>(GetPrivateProfileIntA("Section", "Missing", -1, f.c_str())), -1);
}

TEST(Profile, AMissingFileGivesTheDefaults) {
    TempDir dir;
    std::string f = dir.file("VQJ_Config.ini");
    EXPECT_EQ(readString(f, "Section", "FirstTime", "GetProduct.uir"), "GetProduct.uir");
    EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(GetPrivateProfileIntA("Section", "ExposeTime", 5, f.c_str()), 5u);
    DWORD n = 99;
    EXPECT_EQ(readSection(f, "SAVE", 500, &n), "|");
    EXPECT_EQ(n, 0u);
}

TEST(Profile, ListsSectionsKeysAndEntries) {
    TempDir dir;
    dir.write("a.ini", handWritten);
    std::string f = dir.file("a.ini");
    DWORD n = 0;
    EXPECT_EQ(readSection(f, "Save", 500, &n), "G_D_INQ_1=5|P_D_INQ_0=40|g_d_inq_1=6|NOEQUALS||");
    EXPECT_EQ(n, 46u);

    char buf[200];
    n = GetPrivateProfileStringA("save", nullptr, "", buf, sizeof buf, f.c_str());
    EXPECT_EQ(std::string(buf, n), std::string("G_D_INQ_1\0P_D_INQ_0\0g_d_inq_1\0", 30));
    n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, sizeof buf, f.c_str());
    EXPECT_EQ(std::string(buf, n), std::string("Section\0save\0", 13));
    n = GetPrivateProfileStringA(nullptr, nullptr, "", buf, 10, f.c_str()); // cut: ends in two NULs
    EXPECT_EQ(n, 8u);
    EXPECT_EQ(std::string(buf, 10), std::string("Section\0\0\0", 10));
}

TEST(Profile, ASectionReadIsCutToItsBlockLikeWindowsDoes) {
    TempDir dir;
    std::string content = "[SAVE]\n";
    std::string all; // the entries as the block holds them
    for (int i = 0; i < 60; ++i) {
        std::string e = "NAME_" + std::to_string(i) + "=" + std::to_string(i * 7);
        content += e + "\n";
        all += e + '\0';
    }
    dir.write("a.ini", content);
    std::string buf(500, '\x7f');
    DWORD n = GetPrivateProfileSectionA("SAVE", buf.data(), 500, dir.file("a.ini").c_str());
    EXPECT_EQ(n, 498u);
    EXPECT_EQ(buf.substr(0, 498), all.substr(0, 498));
    EXPECT_EQ(buf[498], '\0');
    EXPECT_EQ(buf[499], '\0');
}

TEST(Profile, WritesReplaceInPlaceAndKeepEveryOtherByte) {
    for (const std::string eol : {"\n", "\r\n"}) {
        TempDir dir;
        std::string original = handWritten;
        for (size_t p = original.find('\n'); p != std::string::npos;
             p = original.find('\n', p + eol.size())) {
            original.replace(p, 1, eol);
        }
        dir.write("a.ini", original);
        std::string f = dir.file("a.ini");
        auto expect = [&](const std::string& from, const std::string& to) {
            size_t at = original.find(from);
            ASSERT_NE(at, std::string::npos) << from;
            original.replace(at, from.size(), to);
            EXPECT_EQ(dir.read("a.ini"), original);
        };

        ASSERT_TRUE(WritePrivateProfileStringA("SAVE", "G_D_INQ_1", "3", f.c_str()));
        expect("G_D_INQ_1=5", "G_D_INQ_1=3");
        ASSERT_TRUE(WritePrivateProfileStringA("save", "p_d_inq_0", "41", f.c_str()));
        expect("P_D_INQ_0 = 40", "P_D_INQ_0 = 41");
        ASSERT_TRUE(WritePrivateProfileStringA("Section", "Key", "DINAMIC_LEDS.uir", f.c_str()));
        expect("Key = Morrowick.uir   ", "Key = DINAMIC_LEDS.uir");
        ASSERT_TRUE(WritePrivateProfileStringA("Section", "Menu", "MainMenu.uir", f.c_str()));
        expect("Menu" + eol, "Menu=MainMenu.uir" + eol);
        // A new entry goes after the section's last line, before the blank line.
        ASSERT_TRUE(WritePrivateProfileStringA("Section", "Added", "-1", f.c_str()));
        expect("Negative= -12x" + eol, "Negative= -12x" + eol + "Added=-1" + eol);
        // A new section is added at the end, set apart by a blank line.
        ASSERT_TRUE(WritePrivateProfileStringA("Other", "A", "1", f.c_str()));
        expect("NOEQUALS" + eol, "NOEQUALS" + eol + eol + "[Other]" + eol + "A=1" + eol);
        // NULL value removes the entry's line; NULL key removes the section.
        ASSERT_TRUE(WritePrivateProfileStringA("save", "g_d_inq_1", nullptr, f.c_str()));
        expect("G_D_INQ_1=3" + eol, ""); // the first of the two names goes
        EXPECT_EQ(readString(f, "save", "G_D_INQ_1", "gone"), "6");
        ASSERT_TRUE(WritePrivateProfileStringA("Other", nullptr, nullptr, f.c_str()));
        EXPECT_EQ(readString(f, "Other", "A", "gone"), "gone");
    }
}

// Whatever ends the file's last line, a new entry or section goes on a line of its own and every
// value read before reads the same.
TEST(Profile, ANewLineAfterTheLastLineWhateverEndsIt) {
    struct Case {
        const char* ending;
        const char* original;
        const char* section; // where the write goes
        const char* expected;
    } cases[] = {
        {"CR LF", "[Section]\r\nKey=Morrowick.uir\r\nPower=7\r\n", "Section",
         "[Section]\r\nKey=Morrowick.uir\r\nPower=7\r\nExposeTime=5\r\n"},
        {"LF", "[Section]\nKey=Morrowick.uir\nPower=7\n", "Section",
         "[Section]\nKey=Morrowick.uir\nPower=7\nExposeTime=5\n"},
        {"CR", "[Section]\r\nKey=Morrowick.uir\r\nPower=7\r", "Section",
         "[Section]\r\nKey=Morrowick.uir\r\nPower=7\r\nExposeTime=5\r\n"},
        {"nothing", "[Section]\r\nKey=Morrowick.uir\r\nPower=7", "Section",
         "[Section]\r\nKey=Morrowick.uir\r\nPower=7\r\nExposeTime=5\r\n"},
        {"CR LF", "[Section]\r\nKey=Morrowick.uir\r\nPower=7\r\n", "SAVE",
         "[Section]\r\nKey=Morrowick.uir\r\nPower=7\r\n\r\n[SAVE]\r\nExposeTime=5\r\n"},
        {"LF", "[Section]\nKey=Morrowick.uir\nPower=7\n", "SAVE",
         "[Section]\nKey=Morrowick.uir\nPower=7\n\n[SAVE]\nExposeTime=5\n"},
        {"CR", "[Section]\nKey=Morrowick.uir\nPower=7\r", "SAVE",
         "[Section]\nKey=Morrowick.uir\nPower=7\r\n\n[SAVE]\nExposeTime=5\n"},
        {"nothing", "[Section]\nKey=Morrowick.uir\nPower=7", "SAVE",
         "[Section]\nKey=Morrowick.uir\nPower=7\n\n[SAVE]\nExposeTime=5\n"},
        // A file of one line, the section's header alone.
        {"CR", "[Section]\r", "Section", "[Section]\r\nExposeTime=5\n"},
        {"nothing", "[Section]", "Section", "[Section]\nExposeTime=5\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.ending) + " into " + c.section + ": " + c.original);
        TempDir dir;
        dir.write("a.ini", c.original);
        const std::string f = dir.file("a.ini");
        const bool hasEntries = std::string(c.original).find("Power") != std::string::npos;
        ASSERT_TRUE(WritePrivateProfileStringA(c.section, "ExposeTime", "5", f.c_str()));
        EXPECT_EQ(dir.read("a.ini"), c.expected);
        EXPECT_EQ(GetPrivateProfileIntA(c.section, "ExposeTime", 0, f.c_str()), 5u);
        if (hasEntries) {
            EXPECT_EQ(readString(f, "Section", "Power", ""), "7");
            EXPECT_EQ(readString(f, "Section", "Key", ""), "Morrowick.uir");
        }
        // A second new entry follows the first on a line of its own.
        ASSERT_TRUE(WritePrivateProfileStringA(c.section, "Menu", "DEFAULTMENU.UIR", f.c_str()));
        EXPECT_EQ(GetPrivateProfileIntA(c.section, "ExposeTime", 0, f.c_str()), 5u);
        EXPECT_EQ(readString(f, c.section, "Menu", ""), "DEFAULTMENU.UIR");
    }
}

TEST(Profile, AWriteCreatesTheFileAndFailsWhereItCannot) {
    TempDir dir;
    std::string f = dir.file("VQJ_Config.ini");
    ASSERT_TRUE(WritePrivateProfileStringA("Section", "Key", "Morrowick.uir", f.c_str()));
    ASSERT_TRUE(WritePrivateProfileStringA("Section", "Power", "3", f.c_str()));
    EXPECT_EQ(dir.read("VQJ_Config.ini"), "[Section]\nKey=Morrowick.uir\nPower=3\n");
    EXPECT_EQ(GetPrivateProfileIntA("Section", "Power", -1, f.c_str()), 3u);

    EXPECT_FALSE(
        WritePrivateProfileStringA("Section", "Key", "x", dir.file("missing/VQJ_Config.ini").c_str()));
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// A file that its owner made read-only, in a folder the user may write: the rename would go
// through, but the file is left as it is and the write fails with the system's reason. A file the
// user may write, beside it, is written. Root may write any file, so the cases run as nobody.
TEST(Profile, AReadOnlyFileIsLeftAsItIsForAUserWhoMayNotWriteIt) {
    TempDir dir;
    constexpr uid_t kNobody = 65534;
    const bool root = ::geteuid() == 0;
    const std::string before = "[Section]\nKey=\nPower=3\n";
    struct Case {
        const char* name;
        mode_t mode;
        bool written;
    } cases[] = {{"readonly.ini", 0444, false}, {"writable.ini", 0644, true}};
    for (const Case& c : cases) {
        dir.write(c.name, before);
        ASSERT_EQ(::chmod(dir.file(c.name).c_str(), c.mode), 0);
        if (root) {
            ASSERT_EQ(::chown(dir.file(c.name).c_str(), kNobody, kNobody), 0);
        }
    }
    if (root) {
        ASSERT_EQ(::chown(dir.path().c_str(), kNobody, kNobody), 0);
    }
    struct stat held {};
    ASSERT_EQ(::stat(dir.file("readonly.ini").c_str(), &held), 0);

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = dir.file(c.name);
        // Exit code: 0 as expected, else the step that differed.
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            if (root && (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0)) {
                ::_exit(9);
            }
            errno = 0;
            const BOOL ok = WritePrivateProfileStringA("Section", "Key", "Morrowick.uir", file.c_str());
            if ((ok != FALSE) != c.written) {
                ::_exit(1);
            }
            if (!c.written && (errno != EACCES || GetLastError() != ERROR_ACCESS_DENIED)) {
                ::_exit(2);
            }
            // Nothing to change: nothing to write, so no failure.
            if (!WritePrivateProfileStringA("Section", "Power", "3", file.c_str())) {
                ::_exit(3);
            }
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(dir.read(c.name), c.written ? "[Section]\nKey=Morrowick.uir\nPower=3\n" : before);
    }
    struct stat after {};
    ASSERT_EQ(::stat(dir.file("readonly.ini").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, held.st_ino) << "the read-only file was replaced";
    EXPECT_EQ(after.st_mode & 07777, 0444u);
}

// Two writers and a reader at once, as during a restart: the reader never sees a torn file and no
// writer's update is lost.
TEST(Profile, ConcurrentWritersAndReadersNeverSeeATornFile) {
    TempDir dir;
    dir.write("a.ini", "[Section]\nKey=Morrowick.uir\nBig=x\n[SAVE]\nA=0\nB=0\nEnd=1\n");
    std::string f = dir.file("a.ini");
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::atomic<int> refused{0};

    auto writer = [&](const char* key) {
        for (int i = 1; i <= 150; ++i) {
            std::string big(i % 2 ? 3000 : 10, static_cast<char>('a' + i % 26));
            if (!WritePrivateProfileStringA("Section", "Big", big.c_str(), f.c_str())) {
                ++refused;
            }
            if (!WritePrivateProfileStringA("SAVE", key, std::to_string(i).c_str(), f.c_str())) {
                ++refused;
            }
        }
    };
    std::thread reader([&] {
        while (!stop.load()) {
            std::string big = readString(f, "Section", "Big", "", 4000);
            bool whole = big.size() == 1 || big.size() == 10 || big.size() == 3000;
            for (char c : big) {
                whole = whole && c == big[0];
            }
            if (!whole || readString(f, "SAVE", "End", "") != "1" ||
                readString(f, "Section", "Key", "") != "Morrowick.uir") {
                ++torn;
            }
        }
    });
    std::thread a(writer, "A");
    std::thread b(writer, "B");
    a.join();
    b.join();
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(refused.load(), 0) << "writes that failed while the other writer kept writing";
    EXPECT_EQ(GetPrivateProfileIntA("SAVE", "A", 0, f.c_str()), 150u);
    EXPECT_EQ(GetPrivateProfileIntA("SAVE", "B", 0, f.c_str()), 150u);
}

namespace {

// A lock request that waits, in the kernel's list of file locks, for the lock on this inode.
bool lockAwaited(ino_t inode) {
    std::ifstream locks("/proc/locks");
    const std::string wanted = ":" + std::to_string(inode);
    std::string line;
    while (std::getline(locks, line)) {
        if (line.find("-> FLOCK") == std::string::npos) {
            continue;
        }
        std::istringstream fields(line);
        std::string field;
        while (fields >> field) {
            if (field.size() > wanted.size() && field.ends_with(wanted)) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

// Another writer replaces the file again and again while a write waits for the lock: each time the
// write gets the lock, the file it locked has been replaced. It waits the other writer out and
// loses neither its own update nor the other's.
TEST(Profile, AWriteWaitsOutAWriterThatKeepsReplacingTheFile) {
    TempDir dir;
    dir.write("a.ini", "[Other]\nRound=0\n");
    const std::string f = dir.file("a.ini");
    const auto lockNamed = [&f] {
        const int fd = ::open(f.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_GE(fd, 0);
        EXPECT_EQ(::flock(fd, LOCK_EX), 0);
        return fd;
    };
    int held = lockNamed();
    std::atomic<int> written{-1};
    std::thread writer([&] { written = WritePrivateProfileStringA("SAVE", "A", "7", f.c_str()) ? 1 : 0; });
    const int rounds = 150;
    int awaited = 0; // the rounds in which the write waited for the lock
    for (int round = 1; round <= rounds; ++round) {
        struct stat locked {};
        if (::fstat(held, &locked) != 0) {
            break;
        }
        testsupport::waitUntil([&] { return lockAwaited(locked.st_ino); }, std::chrono::seconds(20),
                               std::chrono::milliseconds(1));
        if (!lockAwaited(locked.st_ino)) {
            break;
        }
        ++awaited;
        // The other writer's write: a new file in the old one's place, locked before the old lock goes.
        dir.write("a.ini.next", "[Other]\nRound=" + std::to_string(round) + "\n");
        if (std::rename(dir.file("a.ini.next").c_str(), f.c_str()) != 0) {
            ADD_FAILURE() << "the file could not be replaced";
            break;
        }
        const int next = lockNamed();
        ::close(held);
        held = next;
    }
    ::close(held);
    writer.join();
    EXPECT_EQ(awaited, rounds) << "the write stopped waiting for the lock";
    EXPECT_EQ(written.load(), 1);
    EXPECT_EQ(GetPrivateProfileIntA("SAVE", "A", 0, f.c_str()), 7u);
    EXPECT_EQ(GetPrivateProfileIntA("Other", "Round", 0, f.c_str()), static_cast<unsigned>(rounds));
}

namespace {

// The hidden temporary files beside a.ini.
std::set<std::string> leftovers(const TempDir& dir) {
    std::set<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        const std::string name = e.path().filename().string();
        if (name.starts_with(".a.ini.") || name.starts_with(".b.ini.")) {
            names.insert(name);
        }
    }
    return names;
}

// A child process that does nothing until it is killed.
pid_t idleChild() {
    const pid_t pid = ::fork();
    if (pid == 0) {
        for (;;) {
            ::pause();
        }
    }
    return pid;
}

void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

// Writers killed in the middle of a write leave the file whole and their temporary files behind; the
// next write removes those of processes that no longer run and leaves a running writer's alone.
TEST(Profile, AWriteRemovesTheLeftoversOfWritersThatNoLongerRun) {
    TempDir dir;
    const std::string content = "[Section]\nKey=Morrowick.uir\n[SAVE]\nA=0\nEnd=1\n";
    dir.write("a.ini", content);
    const std::string f = dir.file("a.ini");

    std::mt19937 random(12345);
    int leftBehind = 0;
    for (int kill = 0; kill < 40; ++kill) {
        const pid_t writer = ::fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            for (int i = 1;; ++i) {
                WritePrivateProfileStringA("SAVE", "A", std::to_string(i).c_str(), f.c_str());
            }
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        stop(writer);
        leftBehind = static_cast<int>(leftovers(dir).size());
        EXPECT_EQ(readString(f, "Section", "Key", ""), "Morrowick.uir");
        EXPECT_EQ(readString(f, "SAVE", "End", ""), "1");
    }

    // Leftovers made by hand: a process that has ended, a running one, this one; another file's; a
    // name that is no temporary file's.
    const pid_t ended = ::fork();
    if (ended == 0) {
        ::_exit(0);
    }
    ::waitpid(ended, nullptr, 0);
    const pid_t running = idleChild();
    const std::string endedName = ".a.ini." + std::to_string(ended) + ".0.tmp";
    const std::set<std::string> kept = {
        ".a.ini." + std::to_string(running) + ".3.tmp",   ".a.ini." + std::to_string(::getpid()) + ".7.tmp",
        ".b.ini." + std::to_string(ended) + ".0.tmp",     ".a.ini." + std::to_string(ended) + ".x.tmp",
        ".a.ini." + std::to_string(ended) + ".0.tmp.bak",
    };
    dir.write(endedName, "half");
    for (const auto& name : kept) {
        dir.write(name, "half");
    }

    ASSERT_TRUE(WritePrivateProfileStringA("SAVE", "A", "done", f.c_str()));
    EXPECT_EQ(leftovers(dir), kept) << leftBehind << " left by the killed writers";
    EXPECT_EQ(readString(f, "SAVE", "A", ""), "done");
    EXPECT_EQ(readString(f, "SAVE", "End", ""), "1");
    stop(running);
}
