#include "support/threads.h"

#include "support/waitfor.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace testsupport {

namespace {

std::string taskFile(pid_t tid, const char* name) {
    return "/proc/self/task/" + std::to_string(tid) + "/" + name;
}

// The state letter of /proc/.../stat: the field after the command name, which is in parentheses
// and may itself hold blanks and parentheses.
char taskState(pid_t tid) {
    std::ifstream in(taskFile(tid, "stat"));
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close == std::string::npos || close + 2 >= text.size()) {
        return '\0';
    }
    return text[close + 2];
}

// The number of the system call the thread is in, or -1 when it runs or is in none.
long currentCall(pid_t tid) {
    std::ifstream in(taskFile(tid, "syscall"));
    std::string first;
    if (!(in >> first) || first == "running") {
        return -1;
    }
    char* end = nullptr;
    const long n = std::strtol(first.c_str(), &end, 10);
    return end != nullptr && *end == '\0' ? n : -1;
}

} // namespace

pid_t threadId() {
    return static_cast<pid_t>(::syscall(SYS_gettid));
}

std::vector<pid_t> threadIds() {
    std::vector<pid_t> ids;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d)) {
            const int id = std::atoi(e->d_name);
            if (id > 0) {
                ids.push_back(static_cast<pid_t>(id));
            }
        }
        ::closedir(d);
    }
    std::sort(ids.begin(), ids.end());
    return ids;
}

std::vector<pid_t> newThreads(const std::vector<pid_t>& before, const std::vector<pid_t>& after) {
    std::vector<pid_t> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
    return added;
}

bool sleepsIn(pid_t tid, std::initializer_list<long> calls) {
    // Read the call before and after the state: a thread that was asleep in the same call both
    // times was asleep in it in between, not merely passing through it.
    const long call = currentCall(tid);
    if (call < 0 || std::find(calls.begin(), calls.end(), call) == calls.end()) {
        return false;
    }
    const char state = taskState(tid);
    return (state == 'S' || state == 'D') && currentCall(tid) == call;
}

bool waitUntilWaiting(pid_t tid, std::initializer_list<long> calls, std::chrono::milliseconds limit) {
    return waitUntil([&] { return threadGone(tid) || sleepsIn(tid, calls); }, limit,
                     std::chrono::milliseconds(1)) &&
           !threadGone(tid);
}

bool waitUntilWaiting(pid_t tid, std::chrono::milliseconds limit) {
    return waitUntilWaiting(tid, {SYS_futex}, limit);
}

std::string describeThreads(const std::vector<pid_t>& tids) {
    std::string out;
    for (pid_t tid : tids) {
        const char state = taskState(tid);
        out += std::to_string(tid) + " " + (state != '\0' ? std::string(1, state) : std::string("gone")) +
               " " + std::to_string(currentCall(tid)) + "; ";
    }
    return out;
}

bool threadGone(pid_t tid) {
    struct stat st {};
    return ::stat(taskFile(tid, "stat").c_str(), &st) != 0;
}

} // namespace testsupport
