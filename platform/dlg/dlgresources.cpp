/*
 * Keeps two tables keyed by resource id behind one mutex: dialog templates and the image lists of
 * icons. Registering again under an id replaces that id's entry.
 */
#include "dlg/dlgtemplate.h"

#include <map>
#include <mutex>

namespace dlg {

namespace {
std::mutex resourceLock; // guards the two tables
// The tables are function-local statics, built on first use, so a registration made during another
// file's static initialisation finds them ready.
std::map<UINT, DialogTemplate>& templates() {
    static std::map<UINT, DialogTemplate> t;
    return t;
}
std::map<UINT, std::vector<const char* const*>>& icons() {
    static std::map<UINT, std::vector<const char* const*>> i;
    return i;
}
} // namespace

void registerDialogTemplate(UINT id, DialogTemplate dialog) {
    std::lock_guard<std::mutex> g(resourceLock);
    templates()[id] = std::move(dialog);
}

// Returns a pointer into the map's entry; a later registration under the same id overwrites that
// entry in place, and the lock covers only the lookup.
const DialogTemplate* findDialogTemplate(UINT id) {
    std::lock_guard<std::mutex> g(resourceLock);
    auto it = templates().find(id);
    return it == templates().end() ? nullptr : &it->second;
}

void registerIcon(UINT id, std::vector<const char* const*> images) {
    std::lock_guard<std::mutex> g(resourceLock);
    icons()[id] = std::move(images);
}

const std::vector<const char* const*>* findIcon(UINT id) {
    std::lock_guard<std::mutex> g(resourceLock);
    auto it = icons().find(id);
    return it == icons().end() ? nullptr : &it->second;
}

} // namespace dlg
