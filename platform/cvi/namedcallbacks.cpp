// Callbacks a panel file names.
#include "cvi/namedcallbacks.h"

#include <map>
#include <mutex>

namespace cvi {

namespace {
std::mutex tableLock; // protects table
std::map<std::string, CtrlCallbackPtr>& table() {
    static std::map<std::string, CtrlCallbackPtr> t;
    return t;
}
} // namespace

void registerNamedCallback(const std::string& name, CtrlCallbackPtr callback) {
    std::lock_guard<std::mutex> g(tableLock);
    if (callback)
        table()[name] = callback;
    else
        table().erase(name);
}

CtrlCallbackPtr findNamedCallback(const std::string& name) {
    std::lock_guard<std::mutex> g(tableLock);
    auto it = table().find(name);
    return it == table().end() ? nullptr : it->second;
}

} // namespace cvi
