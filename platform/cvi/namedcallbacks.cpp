// Callbacks a panel file names.
#include "cvi/namedcallbacks.h"

#include <map>
#include <mutex>

namespace cvi {

namespace {
std::mutex callbacksLock; // protects callbacks
// A function-local static, so the map is built on first use whatever order static objects start
// in; every caller holds callbacksLock around it.
std::map<std::string, CtrlCallbackPtr>& callbacks() {
    static std::map<std::string, CtrlCallbackPtr> t;
    return t;
}
} // namespace

// A null callback removes the name, and a non-null one replaces any earlier entry under it.
void registerNamedCallback(const std::string& name, CtrlCallbackPtr callback) {
    std::lock_guard<std::mutex> g(callbacksLock);
    if (callback) {
        callbacks()[name] = callback;
    } else {
        callbacks().erase(name);
    }
}

CtrlCallbackPtr findNamedCallback(const std::string& name) {
    std::lock_guard<std::mutex> g(callbacksLock);
    auto it = callbacks().find(name);
    return it == callbacks().end() ? nullptr : it->second;
}

} // namespace cvi
