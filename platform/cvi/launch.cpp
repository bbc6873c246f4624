// LaunchExecutable: turns the command line into an argument vector and starts it detached.
#include "cvi/utility.h"

#include "spawn.h"

#include <optional>
#include <string>
#include <vector>

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t';
}

// The argument vector of a command line (rules in utility.h); nothing for a malformed one.
std::optional<std::vector<std::string>> splitCommandLine(const std::string& line) {
    if (line.empty()) {
        return std::nullopt;
    }
    if (line[0] != '"') {
        return std::vector<std::string>{line};
    }

    // The program name runs up to the second double quote. close == 1 is an empty name (""), which
    // is rejected like a missing quote. For example, "\"a b\" x" gives close 4, program "a b" and
    // argument "x".
    const std::size_t close = line.find('"', 1);
    if (close == std::string::npos || close == 1) {
        return std::nullopt;
    }
    // An argument directly after the closing quote, with no blank between, is still taken as a
    // separate argument.
    std::vector<std::string> args{line.substr(1, close - 1)};
    std::string arg;
    bool inArg = false;
    bool quoted = false;
    for (std::size_t i = close + 1; i < line.size(); ++i) {
        const char c = line[i];
        // A quote toggles quoting and marks an argument as started, so a lone "" still yields an
        // empty argument. For example, the tail ` "" x` gives the arguments "" and "x".
        if (c == '"') {
            quoted = !quoted;
            inArg = true;
        } else if (isBlank(c) && !quoted) {
            if (inArg) {
                args.push_back(arg);
            }
            arg.clear();
            inArg = false;
        } else {
            arg += c;
            inArg = true;
        }
    }
    // The tail ended inside a quoted part, which is a malformed line.
    if (quoted) {
        return std::nullopt;
    }
    if (inArg) {
        args.push_back(arg);
    }
    return args;
}

bool endsWithExe(const std::string& path) {
    if (path.size() < 4) {
        return false;
    }
    std::string tail = path.substr(path.size() - 4);
    for (char& c : tail) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return tail == ".exe";
}

} // namespace

int LaunchExecutable(const char* commandLine) {
    if (commandLine == nullptr) {
        return UTIL_ERR_BAD_ARGUMENT;
    }
    auto args = splitCommandLine(commandLine);
    if (!args) {
        return UTIL_ERR_BAD_ARGUMENT;
    }
    std::string& program = (*args)[0];
    program = cvi::detail::hostPath(program);
    // The bare name is tried only when the given path does not exist and the bare one does.
    // Otherwise the path is kept, and spawning it reports the failure.
    if (!cvi::detail::pathExists(program) && endsWithExe(program)) {
        std::string bare = program.substr(0, program.size() - 4);
        if (cvi::detail::pathExists(bare)) {
            program = bare;
        }
    }
    const int err = cvi::detail::spawnDetached(*args);
    // A nonzero result of spawnDetached is mapped by utilErrorFromErrno to one of the UTIL_ERR_
    // codes.
    return err == 0 ? 0 : cvi::detail::utilErrorFromErrno(err);
}
