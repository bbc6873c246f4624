#pragma once
// A pseudo-terminal that plays the device: the test keeps the master end and maps the slave end to
// a COM name through ORRISDECK_PORTS, as the device simulator does, for the code under test to
// open by that name.

#include <chrono>
#include <cstddef>
#include <string>

namespace testsupport {

class PtyPair {
public:
    enum class Line {
        // Both ends raw and the slave kept open by the test, which then sees no hang-up when the
        // code under test closes the port; the master does not block.
        Raw,
        // As openpty leaves it, the slave closed: the code under test sets the line up itself, and
        // its closing the port is a hang-up on the master.
        AsOpened,
    };

    explicit PtyPair(Line line = Line::Raw);
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool ok() const { return !path_.empty(); }
    const std::string& path() const { return path_; }

    // "COM<number>=<path>", an entry of ORRISDECK_PORTS.
    std::string portEntry(int number) const;

    // Maps COM<number> to this terminal, alone in ORRISDECK_PORTS; the machine's own serial
    // devices are left out. The mapping goes with the terminal unless something else has been
    // mapped since.
    void mapAs(int number) const;
    // Maps the terminal to a COM number handed out for it (comnumber.h) and returns that number.
    int map();

    // Points the port map's device scan at an empty folder.
    static void hideMachinePorts();

    void send(const std::string& bytes) const;

    // What the code under test writes, until count bytes have come or ms milliseconds have passed.
    std::string receive(std::size_t count, int ms = 5000) const;
    // Everything that comes within the given time; with lines >= 0 it ends as soon as the text
    // holds that many line feeds. A check that nothing comes uses this with a short time.
    std::string receiveFor(std::chrono::milliseconds within, int lines = -1) const;
    // What comes until it is as long as expected (or limit passes), and what follows it at once:
    // the comparison with expected then also sees bytes that come right behind it.
    std::string receiveText(const std::string& expected,
                            std::chrono::milliseconds limit = std::chrono::seconds(10)) const;
    // What comes until it ends with end (or limit passes).
    std::string receiveEndingWith(const std::string& end,
                                  std::chrono::milliseconds limit = std::chrono::seconds(10)) const;

    // Hangs the terminal up, as an unplugged device does.
    void closeMaster();

private:
    // Appends what is readable within timeoutMs; false when nothing was.
    bool readSome(std::string& into, int timeoutMs) const;

    int master_ = -1;
    int slave_ = -1;
    std::string path_;
    mutable std::string mappedEntry_; // what mapAs set, for the destructor to take back
};

} // namespace testsupport
