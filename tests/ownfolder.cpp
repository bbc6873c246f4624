#include "ownfolder.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <system_error>
#include <unistd.h>

namespace ownfolder {

namespace {

// Set in the process that runs from its own folder (and in everything it starts): that process
// and, for example, a new instance the program under test starts, stay where they are.
constexpr const char* kMarker = "ORRIS_OWN_FOLDER";

bool onlyListsTests(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0) {
            return true;
        }
    }
    return false;
}

} // namespace

int enter(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (std::getenv(kMarker) != nullptr || onlyListsTests(argc, argv)) {
        return -1;
    }
    char exe[PATH_MAX];
    const ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        std::perror("ownfolder: readlink(/proc/self/exe)");
        return 1;
    }
    exe[n] = '\0';
    const fs::path self(exe);
    std::string folderTemplate = (self.parent_path() / "run.XXXXXX").string();
    if (::mkdtemp(folderTemplate.data()) == nullptr) {
        std::perror(("ownfolder: mkdtemp " + folderTemplate).c_str());
        return 1;
    }
    const fs::path folder = folderTemplate;
    // A hard link keeps the executable's own path inside the new folder (/proc/self/exe names the
    // link it was started through); a copy where the file system has no hard links.
    const fs::path copy = folder / self.filename();
    if (::link(exe, copy.c_str()) != 0) {
        std::error_code ec;
        fs::copy_file(self, copy, ec);
        if (ec) {
            std::fprintf(stderr, "ownfolder: cannot place %s in %s: %s\n", exe, folder.c_str(),
                         ec.message().c_str());
            return 1;
        }
    }
    ::setenv(kMarker, folder.c_str(), 1);
    std::fflush(nullptr);
    const pid_t parent = ::getpid();
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("ownfolder: fork");
        return 1;
    }
    if (child == 0) {
        // The run ends with this process, for example when the test driver kills it at a timeout.
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) {
            ::_exit(1);
        }
        ::execv(copy.c_str(), argv);
        std::perror(("ownfolder: execv " + copy.string()).c_str());
        ::_exit(127);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            std::perror("ownfolder: waitpid");
            return 1;
        }
    }
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    if (code == 0) {
        std::error_code ec;
        fs::remove_all(folder, ec);
    } else {
        std::fprintf(stderr, "ownfolder: the run's folder is kept: %s\n", folder.c_str());
    }
    return code;
}

} // namespace ownfolder
