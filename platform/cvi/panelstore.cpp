// The store of embedded panel files. Texts are parsed when a file is first asked for.
#include "cvi/panelstore.h"

#include "win/systrace.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>

namespace cvi {

namespace {

// parsed and failed cache the outcome of the first parse; failed stops a text that did not parse
// from being parsed again until it is registered anew.
struct Entry {
    std::string name;
    std::string text;
    std::shared_ptr<const PanelFile> parsed;
    bool failed = false;
};

// Lower-cases every byte, so for example "Main.UIR" and "main.uir" reach the same entry.
std::string folded(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
    return out;
}

struct Store {
    std::mutex lock;                      // protects entries
    std::map<std::string, Entry> entries; // by folded name
};

Store& store() {
    static Store s;
    return s;
}

} // namespace

void registerPanelFile(const char* fileName, const char* text, std::size_t length) {
    // A null name is ignored, and so is a null text with a nonzero length. A null text with zero
    // length stores an empty text.
    if (!fileName || (!text && length)) {
        return;
    }
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    // Registering under a name that folds to the same key replaces the text and the spelling, and
    // clears the cache so the next find parses again.
    Entry& e = s.entries[folded(fileName)];
    e.name = fileName;
    e.text.assign(text ? text : "", length);
    e.parsed.reset();
    e.failed = false;
}

std::shared_ptr<const PanelFile> findPanelFile(std::string_view fileName) {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    auto it = s.entries.find(folded(fileName));
    if (it == s.entries.end()) {
        return nullptr;
    }
    Entry& e = it->second;
    if (!e.parsed && !e.failed) {
        // The parse runs under the lock, at most once per registration. A failure is traced once,
        // and null is returned from then on.
        PanelFileParse r = parsePanelFile(e.text, e.name);
        if (r.file) {
            e.parsed = std::make_shared<const PanelFile>(std::move(*r.file));
        } else {
            e.failed = true;
            platform::sysTraceMsg("findPanelFile", r.error.c_str());
        }
    }
    return e.parsed;
}

std::vector<std::string> storedPanelFileNames() {
    Store& s = store();
    std::lock_guard<std::mutex> g(s.lock);
    std::vector<std::string> out;
    // Names come out in the order of their folded keys, spelled as they were registered.
    for (auto& [key, e] : s.entries) {
        out.push_back(e.name);
    }
    return out;
}

} // namespace cvi
