/*
 * Runs the simulated device on one thread around ppoll. Each pass ticks the device, sends delayed
 * replies that are due, rewrites the state file when it changed, and pushes pending bytes to the
 * line. It then sleeps until the line is readable or writable, or until the next device event,
 * delayed reply or close time is due. Received bytes go through the splitter to the transcript and
 * the device; replies pass through queue, the delay list and send into out_, which writeOut
 * drains, paced when a baud rate is set.
 */
#include "simulator.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace devicesim {

namespace {

// What the simulator keeps for a reader that does not read: beyond this, lines are dropped.
constexpr std::size_t outputLimit = 64 * 1024;

// Loops over partial writes. Returns false on an error or a zero-byte write.
bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Readers see either the old file or the new one, never a half-written one.
bool replaceFile(const std::string& path, const std::string& text) {
    // The temporary sits beside the target so that rename stays within one file system and swaps
    // the file in one step. The process id keeps simulators that share a state path from writing
    // the same temporary.
    const std::string tmp = path + "." + std::to_string(::getpid()) + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return false;
    }
    bool ok = writeAll(fd, text);
    // A failed close counts as a failed write; the temporary is then removed and the old file
    // kept.
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
        ::unlink(tmp.c_str());
        return false;
    }
    return true;
}

} // namespace

Simulator::Simulator(SimOptions options, SerialLine line, std::chrono::steady_clock::time_point start)
    : options_(std::move(options)), line_(std::move(line)), start_(start), device_(options_.device) {}

Simulator::~Simulator() {
    if (transcript_) {
        std::fclose(transcript_);
    }
    if (sentLog_) {
        std::fclose(sentLog_);
    }
}

int64_t Simulator::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start_)
        .count();
}

bool Simulator::openFiles(std::string* error) {
    if (!options_.transcriptPath.empty()) {
        // "w" truncates any earlier file and "e" opens it close-on-exec.
        transcript_ = std::fopen(options_.transcriptPath.c_str(), "we");
        if (!transcript_) {
            *error = "cannot create the transcript " + options_.transcriptPath + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!options_.sentPath.empty()) {
        sentLog_ = std::fopen(options_.sentPath.c_str(), "we");
        if (!sentLog_) {
            *error =
                "cannot create the list of sent lines " + options_.sentPath + ": " + std::strerror(errno);
            return false;
        }
    }
    if (!options_.statePath.empty()) {
        // Recording the first state means writeState rewrites the file only after the device state
        // changes.
        lastState_ = device_.stateText();
        if (!replaceFile(options_.statePath, lastState_)) {
            *error = "cannot write the state file " + options_.statePath + ": " + std::strerror(errno);
            return false;
        }
    }
    return true;
}

int Simulator::run(const volatile std::sig_atomic_t* stop, const sigset_t& waitMask) {
    while (*stop == 0) {
        int64_t now = nowMs();
        for (const auto& text : device_.tick(now)) {
            queue(text, now);
        }
        releaseDue(now);
        writeState();
        // Checked before writeOut; finish() still makes one last write.
        if (options_.closeAfterMs >= 0 && now >= options_.closeAfterMs) {
            break;
        }
        writeOut();

        // Sleep until the line has something or the next scheduled thing is due.
        int64_t wake = -1;
        auto sooner = [&wake](int64_t t) { wake = wake < 0 ? t : std::min(wake, t); };
        if (auto next = device_.nextEventMs()) {
            sooner(*next);
        }
        if (!delayed_.empty()) {
            // delayed_ is kept in due order because now never goes back and every entry gets the
            // same delay, so the front is the soonest.
            sooner(delayed_.front().dueMs);
        }
        if (options_.closeAfterMs >= 0) {
            sooner(options_.closeAfterMs);
        }
        // A paced line goes on carrying what is left a millisecond later.
        if (options_.baud > 0 && !out_.empty()) {
            sooner(now + 1);
        }
        // A line whose far end has gone stays in hang-up; look at it again now and then only.
        if (hungUp_) {
            sooner(now + 50);
        }
        timespec ts{};
        timespec* timeout = nullptr;
        // wake stays -1 when nothing is scheduled, and a null timeout lets ppoll wait on the line
        // alone. For example, a wake 1500 ms ahead gives 1 s and 500000000 ns.
        if (wake >= 0) {
            const int64_t wait = std::max<int64_t>(0, wake - now);
            ts.tv_sec = static_cast<time_t>(wait / 1000);
            ts.tv_nsec = static_cast<long>(wait % 1000) * 1000000L;
            timeout = &ts;
        }
        // POLLOUT is requested only for pending unpaced output; paced output is woken by the 1 ms
        // timer, so a writable line does not spin the loop.
        pollfd pfd{line_.fd(), static_cast<short>(POLLIN | (out_.empty() || options_.baud > 0 ? 0 : POLLOUT)),
                   0};
        // After a hang-up, ppoll watches no descriptor and just sleeps until the timeout, at most
        // 50 ms away. Clearing hungUp_ makes the next pass look at the line again.
        const nfds_t count = hungUp_ ? 0 : 1;
        hungUp_ = false;
        int r = ::ppoll(&pfd, count, timeout, &waitMask);
        if (r < 0) {
            continue; // a signal: the loop condition decides
        }
        if (count == 1 && (pfd.revents & POLLIN)) {
            readLine(nowMs());
        } else if (count == 1 && (pfd.revents & (POLLHUP | POLLERR))) {
            hungUp_ = true;
        }
    }
    finish();
    return 0;
}

void Simulator::readLine(int64_t now) {
    char buf[4096];
    while (true) {
        // The descriptor is non-blocking, so this drains all buffered bytes and stops at EAGAIN.
        // End of file or any other error marks the line hung up. Every line from one call shares
        // the same time stamp.
        ssize_t n = ::read(line_.fd(), buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            if (n == 0 || errno != EAGAIN) {
                hungUp_ = true;
            }
            return;
        }
        for (const auto& line : splitter_.feed(std::string_view(buf, static_cast<std::size_t>(n)))) {
            writeStamped(transcript_, transcriptFailed_, "the transcript", now, line);
            for (const auto& text : device_.receive(line, now)) {
                queue(text, now);
            }
        }
    }
}

void Simulator::queue(const std::string& text, int64_t now) {
    if (options_.replyDelayMs > 0) {
        delayed_.push_back({now + options_.replyDelayMs, text});
        return;
    }
    send(text, now);
}

void Simulator::releaseDue(int64_t now) {
    while (!delayed_.empty() && delayed_.front().dueMs <= now) {
        send(delayed_.front().text, now);
        delayed_.pop_front();
    }
}

void Simulator::send(const std::string& text, int64_t now) {
    // Counted before the size check, so a dropped line still advances the garbage pattern.
    ++linesSent_;
    const bool garbled =
        options_.wire.garbage != Garbage::None && garbageDue(linesSent_, options_.wire.garbagePercent);
    const std::string bytes = encodeLine(text, options_.wire, garbled);
    // A line is queued whole or not at all: with 65500 bytes waiting, a 100-byte line would pass
    // 65536 and is dropped.
    if (out_.size() + bytes.size() > outputLimit) {
        ++dropped_;
        return;
    }
    // Noted before the line can reach the program, so that what the program sends in return is
    // stamped after it.
    writeStamped(sentLog_, sentLogFailed_, "the list of sent lines", now, text);
    out_ += bytes;
}

void Simulator::writeOut() {
    std::size_t allowed = out_.size();
    if (options_.baud > 0) {
        // A start bit, 8 data bits and a stop bit a byte; at most a millisecond's worth saved up.
        const double perSecond = options_.baud / 10.0;
        const auto t = std::chrono::steady_clock::now();
        // wireChecked_ is default-constructed, so the first elapsed time is large and the
        // allowance starts at its cap.
        const double elapsed = std::chrono::duration<double>(t - wireChecked_).count();
        wireChecked_ = t;
        wireAllowance_ = std::min(std::max(1.0, perSecond / 1000.0), wireAllowance_ + elapsed * perSecond);
        // Truncation keeps the fraction: at 57600 baud an allowance of 5.76 lets 5 bytes out and
        // leaves 0.76 for the next pass.
        allowed = std::min(allowed, static_cast<std::size_t>(wireAllowance_));
    }
    while (allowed > 0) {
        ssize_t n = ::write(line_.fd(), out_.data(), allowed);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return; // full (nobody reads) or gone: kept for later, within outputLimit
        }
        out_.erase(0, static_cast<std::size_t>(n));
        allowed -= static_cast<std::size_t>(n);
        if (options_.baud > 0) {
            wireAllowance_ -= static_cast<double>(n);
        }
    }
}

void Simulator::writeStamped(std::FILE* file, bool& failed, const char* what, int64_t ms,
                             const std::string& line) {
    if (!file) {
        return;
    }
    const std::string text = std::to_string(ms) + " " + escapeText(line) + "\n";
    // Flushed after every line so the file holds each line as soon as it is written; failed makes
    // the error print only once per file.
    if ((std::fputs(text.c_str(), file) < 0 || std::fflush(file) != 0) && !failed) {
        failed = true;
        std::fprintf(stderr, "devicesim: cannot write %s: %s\n", what, std::strerror(errno));
    }
}

void Simulator::writeState() {
    if (options_.statePath.empty()) {
        return;
    }
    std::string text = device_.stateText();
    if (text == lastState_) {
        return;
    }
    // On failure lastState_ keeps the old text, so the write is retried on the next pass. Success
    // clears stateFailed_ so that a later failure is reported again.
    if (replaceFile(options_.statePath, text)) {
        lastState_ = std::move(text);
        stateFailed_ = false;
    } else if (!stateFailed_) {
        stateFailed_ = true;
        std::fprintf(stderr, "devicesim: cannot write the state file: %s\n", std::strerror(errno));
    }
}

void Simulator::finish() {
    // A last line without its line feed was received all the same.
    if (!splitter_.pending().empty()) {
        writeStamped(transcript_, transcriptFailed_, "the transcript", nowMs(), splitter_.pending());
    }
    // One last attempt at the pending bytes, limited by the non-blocking line and any baud
    // allowance; whatever stays in out_ is lost when the line closes.
    writeOut();
    writeState();
    line_.close();
    if (transcript_) {
        std::fclose(transcript_);
        transcript_ = nullptr;
    }
    if (sentLog_) {
        std::fclose(sentLog_);
        sentLog_ = nullptr;
    }
    if (dropped_ > 0) {
        std::fprintf(stderr, "devicesim: %ld lines dropped: nobody read the line\n", dropped_);
    }
}

} // namespace devicesim
