// Popups: asked from any thread, shown by the front end on the user-interface thread.
#include "cvi/mainqueue.h"
#include "model.h"

#include "win/systrace.h"

#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <vector>

using namespace cvi;

namespace {

// Shared by the asking thread, the answer callback and the posted task; it lives as long as any of
// them holds it.
struct Pending {
    std::mutex lock; // protects done and reply
    std::condition_variable cond;
    bool done = false;
    PopupReply reply;
};

// Every popup asked and not yet answered, from whichever thread, shown or still on its way to the
// front end; and whether the program is ending, after which no popup waits for an answer.
std::mutex askedLock; // protects asked, nextAsked and ending
// Id to answer, so endPopups can answer every popup still waiting.
std::map<std::uint64_t, PopupAnswer> asked;
std::uint64_t nextAsked = 0;
bool ending = false;

// Returns a default reply without showing anything when no front end runs or the program is
// ending.
PopupReply ask(const PopupRequest& request) {
    auto fe = detail::runningFrontEnd();
    if (!fe) {
        platform::sysTraceMsg("popup", ("no user interface is running to show: " + request.title).c_str());
        return {};
    }
    auto pending = std::make_shared<Pending>();
    // Only the first call counts; later calls return early. It wakes the front end and the main
    // thread so that a loop waiting in runUntil checks isDone again.
    PopupAnswer answer = [pending, fe](const PopupReply& reply) {
        {
            std::lock_guard<std::mutex> g(pending->lock);
            if (pending->done) {
                return;
            }
            pending->done = true;
            pending->reply = reply;
        }
        pending->cond.notify_all();
        fe->wake();
        wakeMainThread();
    };
    auto isDone = [pending] {
        std::lock_guard<std::mutex> g(pending->lock);
        return pending->done;
    };
    std::uint64_t id = 0;
    {
        std::lock_guard<std::mutex> g(askedLock);
        if (ending) {
            platform::sysTraceMsg("popup", ("the program is ending; not shown: " + request.title).c_str());
            return {};
        }
        // Ids start at 1 and are never reused.
        id = ++nextAsked;
        asked.emplace(id, answer);
    }
    // The user-interface thread cannot block, so it runs the front end's loop until the popup is
    // answered. Any other thread posts the showing to that thread and sleeps on cond.
    if (onMainThread()) {
        if (!isDone()) {
            fe->showPopup(request, answer);
        }
        // Posted work (serial callbacks, pool completions) keeps running while the user answers.
        fe->runUntil(isDone);
    } else {
        // Ended before the user-interface thread got to it: nothing to show.
        postToMainThread([fe, request, answer, isDone] {
            // The popup is shown only if it is still unanswered when the posted task runs, for
            // example if endPopups has not answered it first.
            if (!isDone()) {
                fe->showPopup(request, answer);
            }
        });
        std::unique_lock<std::mutex> g(pending->lock);
        pending->cond.wait(g, [&] { return pending->done; });
    }
    {
        std::lock_guard<std::mutex> g(askedLock);
        // Removed once answered, so endPopups no longer sees it.
        asked.erase(id);
    }
    std::lock_guard<std::mutex> g(pending->lock);
    // The reply is read under the lock that the answer writes it under.
    return pending->reply;
}

PopupRequest fileRequest(PopupKind kind, const char* dir, const char* spec, const char* types,
                         const char* title, int restrictDirectory, int restrictExtension) {
    // Null strings become empty ones, and a nonzero flag becomes true.
    PopupRequest r;
    r.kind = kind;
    r.defaultDirectory = dir ? dir : "";
    r.defaultFileSpec = spec ? spec : "";
    r.fileTypeList = types ? types : "";
    r.title = title ? title : "";
    r.restrictDirectory = restrictDirectory != 0;
    r.restrictExtension = restrictExtension != 0;
    return r;
}

} // namespace

void detail::endPopups() {
    // Sets ending so that later asks return at once. The answers are copied under askedLock and
    // called after it is released, since each answer wakes an asker that then takes askedLock to
    // erase its id. ending stays set until allowPopups.
    std::vector<PopupAnswer> answers;
    {
        std::lock_guard<std::mutex> g(askedLock);
        ending = true;
        for (auto& [id, answer] : asked) {
            answers.push_back(answer);
        }
    }
    // An answer given twice counts once: the front end's own cancelling later is harmless.
    for (auto& answer : answers) {
        answer(PopupReply{});
    }
}

void detail::allowPopups() {
    std::lock_guard<std::mutex> g(askedLock);
    ending = false;
}

int MessagePopup(const char* title, const char* message) {
    PopupRequest r;
    r.kind = PopupKind::Message;
    r.title = title ? title : "";
    r.message = message ? message : "";
    ask(r);
    // Always returns 0, whatever the reply.
    return 0;
}

int ConfirmPopup(const char* title, const char* message) {
    PopupRequest r;
    r.kind = PopupKind::Confirm;
    r.title = title ? title : "";
    r.message = message ? message : "";
    // Returns 1 only when the reply was accepted.
    return ask(r).accepted ? 1 : 0;
}

int FileSelectPopupEx(const char* defaultDirectory, const char* defaultFileSpec, const char* fileTypeList,
                      const char* title, int buttonLabel, int restrictDirectory, int restrictExtension,
                      char pathName[]) {
    if (!pathName) {
        return UIENullPointer;
    }
    PopupRequest r = fileRequest(PopupKind::FileSelect, defaultDirectory, defaultFileSpec, fileTypeList,
                                 title, restrictDirectory, restrictExtension);
    r.buttonLabel = buttonLabel;
    PopupReply reply = ask(r);
    if (!reply.accepted || reply.paths.empty() || reply.paths[0].empty()) {
        return VAL_NO_FILE_SELECTED;
    }
    const std::string& path = reply.paths[0];
    // The caller's buffer holds MAX_PATHNAME_LEN characters: a longer path is refused, not cut.
    if (path.size() >= MAX_PATHNAME_LEN) {
        return UIEPathTooLong;
    }
    std::memcpy(pathName, path.c_str(), path.size() + 1);
    std::error_code ec;
    // The error_code overload does not throw; when the check fails, the file counts as new.
    return std::filesystem::exists(path, ec) ? VAL_EXISTING_FILE_SELECTED : VAL_NEW_FILE_SELECTED;
}

int MultiFileSelectPopupEx(const char* defaultDirectory, const char* defaultFileSpec,
                           const char* fileTypeList, const char* title, int restrictDirectory,
                           int restrictExtension, int* numberOfSelectedFiles, char*** fileList) {
    if (!numberOfSelectedFiles || !fileList) {
        return UIENullPointer;
    }
    *numberOfSelectedFiles = 0;
    *fileList = nullptr;
    PopupReply reply = ask(fileRequest(PopupKind::MultiFileSelect, defaultDirectory, defaultFileSpec,
                                       fileTypeList, title, restrictDirectory, restrictExtension));
    std::vector<std::string> paths;
    // Empty paths are dropped before deciding whether anything was chosen.
    for (auto& p : reply.paths) {
        if (!p.empty()) {
            paths.push_back(p);
        }
    }
    if (!reply.accepted || paths.empty()) {
        return VAL_NO_FILE_SELECTED;
    }
    // One slot more than there are paths, for the null that ends the list. The list and each
    // string come from malloc, so the caller releases them with free.
    char** list = static_cast<char**>(std::malloc((paths.size() + 1) * sizeof(char*)));
    if (!list) {
        return VAL_NO_FILE_SELECTED;
    }
    for (size_t i = 0; i < paths.size(); ++i) {
        list[i] = static_cast<char*>(std::malloc(paths[i].size() + 1));
        // On a failed allocation everything allocated so far is freed, and the call reports that
        // no file was selected.
        if (!list[i]) {
            for (size_t j = 0; j < i; ++j) {
                std::free(list[j]);
            }
            std::free(list);
            return VAL_NO_FILE_SELECTED;
        }
        std::memcpy(list[i], paths[i].c_str(), paths[i].size() + 1);
    }
    list[paths.size()] = nullptr;
    *fileList = list;
    *numberOfSelectedFiles = static_cast<int>(paths.size());
    // Returns 1 on success, with the list and its count filled in.
    return 1;
}
