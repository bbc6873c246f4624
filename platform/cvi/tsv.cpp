// Thread-safe variables of the utility library.
//
// The variable's lock is kept as owner and depth under a short internal mutex rather than as a
// held std::mutex, so that a release by the wrong thread is refused instead of being undefined,
// and so that discarding can wake the threads that wait for the variable.
#include "cvi/utility.h"

#include <condition_variable>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace {

struct Variable {
    std::mutex lock; // protects owner, depth, discarded and the storage pointer
    std::condition_variable released;
    std::thread::id owner;
    int depth = 0;
    bool discarded = false;
    std::unique_ptr<std::max_align_t[]> storage;
};

std::mutex variablesLock; // protects variables and nextHandle
std::map<CmtTSVHandle, std::shared_ptr<Variable>> variables;
CmtTSVHandle nextHandle = 1;

std::shared_ptr<Variable> findVariable(CmtTSVHandle handle) {
    std::lock_guard<std::mutex> g(variablesLock);
    auto it = variables.find(handle);
    return it == variables.end() ? nullptr : it->second;
}

} // namespace

int CmtNewTSV(int size, CmtTSVHandle* handle) {
    if (size < 1 || handle == nullptr) {
        return UTIL_ERR_BAD_ARGUMENT;
    }
    try {
        auto var = std::make_shared<Variable>();
        const std::size_t units =
            (static_cast<std::size_t>(size) + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t);
        var->storage = std::make_unique<std::max_align_t[]>(units);
        std::memset(var->storage.get(), 0, units * sizeof(std::max_align_t));
        std::lock_guard<std::mutex> g(variablesLock);
        const CmtTSVHandle h = nextHandle++;
        variables.emplace(h, std::move(var));
        *handle = h;
        return 0;
    } catch (const std::bad_alloc&) {
        return UTIL_ERR_OUT_OF_MEMORY;
    }
}

int CmtGetTSVPtr(CmtTSVHandle handle, void* pointerToPointer) {
    if (pointerToPointer == nullptr) {
        return UTIL_ERR_BAD_ARGUMENT;
    }
    auto var = findVariable(handle);
    if (!var) {
        return UTIL_ERR_INVALID_HANDLE;
    }
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> g(var->lock);
    var->released.wait(g, [&] { return var->discarded || var->depth == 0 || var->owner == self; });
    if (var->discarded) {
        return UTIL_ERR_INVALID_HANDLE;
    }
    var->owner = self;
    ++var->depth;
    void* address = var->storage.get();
    std::memcpy(pointerToPointer, &address, sizeof address);
    return 0;
}

int CmtReleaseTSVPtr(CmtTSVHandle handle) {
    auto var = findVariable(handle);
    if (!var) {
        return UTIL_ERR_INVALID_HANDLE;
    }
    std::lock_guard<std::mutex> g(var->lock);
    if (var->depth == 0 || var->owner != std::this_thread::get_id()) {
        return UTIL_ERR_NOT_LOCKED;
    }
    if (--var->depth == 0) {
        var->owner = std::thread::id();
        var->released.notify_all();
    }
    return 0;
}

int CmtDiscardTSV(CmtTSVHandle handle) {
    auto var = findVariable(handle);
    if (!var) {
        return UTIL_ERR_INVALID_HANDLE;
    }
    const auto self = std::this_thread::get_id();
    {
        std::unique_lock<std::mutex> g(var->lock);
        var->released.wait(g, [&] { return var->discarded || var->depth == 0 || var->owner == self; });
        if (var->discarded) {
            return UTIL_ERR_INVALID_HANDLE;
        }
        var->discarded = true;
        var->depth = 0;
        var->owner = std::thread::id();
        var->storage.reset();
        var->released.notify_all();
    }
    std::lock_guard<std::mutex> g(variablesLock);
    variables.erase(handle);
    return 0;
}
