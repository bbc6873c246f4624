/*
 * Loads shared libraries for LoadLibraryA, GetProcAddress and FreeLibrary through dlopen, counting
 * loads per dlopen handle in loaded. LoadLibraryA turns a Windows-style name into candidate paths
 * with libraryCandidates, tries each in order and counts the handle that loads. GetProcAddress,
 * FreeLibrary and loadedLibraryPath accept only handles present in that count. FreeLibrary lowers
 * the count and calls dlclose once per call, so each LoadLibraryA needs its own FreeLibrary.
 * loadedLock guards only the map; the dl calls themselves run outside it.
 */
#include "win/library.h"

#include "win/module.h"
#include "win/systrace.h"

#include <cctype>
#include <dlfcn.h>
#include <link.h>
#include <map>
#include <mutex>
#include <sys/stat.h>

namespace {

std::mutex loadedLock;            // protects loaded
std::map<void*, unsigned> loaded; // dlopen handle -> loads not yet freed

// The comparison ignores letter case, so "X.DLL" and "x.Dll" both count.
bool endsWithDll(const std::string& s) {
    if (s.size() < 4) {
        return false;
    }
    std::string ext = s.substr(s.size() - 4);
    for (auto& c : ext) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return ext == ".dll";
}

bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

} // namespace

namespace platform {

// Example: "foo.dll" with exeDir "/opt/app" gives /opt/app/libfoo.so, /opt/app/foo.dll, then the
// bare libfoo.so and foo.dll for dlopen's own search; "lib/bar" gives only lib/libbar.so and
// lib/bar; a name with another extension, such as "x.so", is tried only as given.
std::vector<std::string> libraryCandidates(const std::string& fileName, const std::string& exeDir) {
    std::string dir;
    std::string base = fileName;
    bool isPath = fileName.find('/') != std::string::npos;
    if (isPath) {
        size_t slash = fileName.find_last_of('/');
        dir = fileName.substr(0, slash);
        base = fileName.substr(slash + 1);
    } else {
        dir = exeDir;
    }
    std::vector<std::string> names;
    if (endsWithDll(base)) {
        names.push_back("lib" + base.substr(0, base.size() - 4) + ".so");
    } else if (base.find('.') == std::string::npos) {
        names.push_back("lib" + base + ".so");
    }
    names.push_back(base);

    std::vector<std::string> out;
    // An empty exeDir (the executable's path could not be read) skips the directory candidates and
    // leaves only dlopen's search.
    if (isPath || !dir.empty()) {
        for (const auto& n : names) {
            out.push_back(dir + "/" + n);
        }
    }
    if (!isPath) {
        out.insert(out.end(), names.begin(), names.end());
    }
    return out;
}

// Only handles counted by LoadLibraryA are answered; the path is the one that dlopen's link map
// records for the handle.
std::optional<std::string> loadedLibraryPath(HMODULE module) {
    {
        std::lock_guard<std::mutex> g(loadedLock);
        if (loaded.find(module) == loaded.end()) {
            return std::nullopt;
        }
    }
    link_map* map = nullptr;
    if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr) {
        return std::nullopt;
    }
    return std::string(map->l_name);
}

} // namespace platform

HMODULE LoadLibraryA(LPCSTR fileName) {
    if (fileName == nullptr || *fileName == '\0') {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    bool foundFile = false;
    for (const auto& candidate : platform::libraryCandidates(fileName, platform::executableDirectory())) {
        bool isPath = candidate.find('/') != std::string::npos;
        // Candidates with a slash are checked with stat first, so a missing file is skipped
        // without counting as found; bare names go straight to dlopen's search.
        if (isPath && !isFile(candidate)) {
            continue;
        }
        void* h = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (h != nullptr) {
            std::lock_guard<std::mutex> g(loadedLock);
            // dlopen returns the same handle for a library that is already loaded, so repeated
            // loads raise one count.
            ++loaded[h];
            SetLastError(ERROR_SUCCESS);
            return h;
        }
        const char* why = ::dlerror();
        // A file that exists but fails to load sets foundFile, which turns the final error into
        // ERROR_BAD_EXE_FORMAT instead of ERROR_MOD_NOT_FOUND; failures of bare names are not
        // traced.
        if (isPath) {
            foundFile = true;
            platform::sysTraceMsg("LoadLibraryA", why ? why : candidate.c_str());
        }
    }
    SetLastError(foundFile ? ERROR_BAD_EXE_FORMAT : ERROR_MOD_NOT_FOUND);
    return nullptr;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR procName) {
    {
        std::lock_guard<std::mutex> g(loadedLock);
        if (loaded.find(module) == loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return nullptr;
        }
    }
    if (procName == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    ::dlerror();
    // dlerror is cleared just above, so a message left by an earlier dl call does not linger.
    void* sym = ::dlsym(module, procName);
    if (sym == nullptr) {
        SetLastError(ERROR_PROC_NOT_FOUND);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(sym);
}

BOOL FreeLibrary(HMODULE module) {
    {
        std::lock_guard<std::mutex> g(loadedLock);
        auto it = loaded.find(module);
        if (it == loaded.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        // The entry is removed when its last load is freed, and the handle is refused from then
        // on; dlclose runs after the lock is released, once for each successful call.
        if (--it->second == 0) {
            loaded.erase(it);
        }
    }
    ::dlclose(module);
    return TRUE;
}
