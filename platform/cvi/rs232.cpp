// The RS-232 functions: the table of open ports by number, over the ports themselves.
#include "cvi/rs232.h"

#include "rs232_port.h"
#include "win/openreport.h"
#include "win/portmap.h"

#include <map>
#include <memory>
#include <mutex>

namespace {

using cvi::ComPort;

std::mutex tableLock; // protects the table of open ports; held across an open

// Port number -> open port. Built on first use, so that it is destroyed (closing what is still
// open) before the user-interface queue that its reader threads post to.
std::map<int, std::shared_ptr<ComPort>>& openPortTable() {
    static std::map<int, std::shared_ptr<ComPort>> table;
    return table;
}

// Returns a shared owner, so the port stays alive through the caller's operation even if CloseCom
// removes it from the table meanwhile.
std::shared_ptr<ComPort> find(int number) {
    std::lock_guard<std::mutex> g(tableLock);
    auto& openPorts = openPortTable();
    auto it = openPorts.find(number);
    return it == openPorts.end() ? nullptr : it->second;
}

// Runs op on the open port, or gives the error for a port that is not open.
template <class Op> int withPort(int number, Op op) {
    // Port numbers start at 1: 0 and negatives are invalid rather than merely not open.
    if (number < 1) {
        return RS232_ERR_INVALID_PORT;
    }
    std::shared_ptr<ComPort> port = find(number);
    if (!port) {
        return RS232_ERR_PORT_NOT_OPEN;
    }
    return op(*port);
}

} // namespace

int OpenComConfig(int portNumber, const char* deviceName, long baudRate, int parity, int dataBits,
                  int stopBits, int inputQueueSize, int outputQueueSize) {
    if (portNumber < 1) {
        return RS232_ERR_INVALID_PORT;
    }
    // Without a device name the port number is mapped to a device path; with one, the name is
    // mapped. Only a failure to map a number is reported to the user.
    std::optional<std::string> path = deviceName == nullptr || *deviceName == '\0'
                                          ? platform::devicePathForPort(portNumber)
                                          : platform::devicePathForName(deviceName);
    if (!path) {
        if (deviceName == nullptr || *deviceName == '\0') {
            platform::reportUnmappedPort(portNumber);
        }
        return RS232_ERR_NO_SUCH_PORT;
    }
    cvi::LineSettings s;
    s.baudRate = baudRate;
    s.parity = parity;
    s.dataBits = dataBits;
    s.stopBits = stopBits;
    // Queue sizes of zero or less fall back to 512 bytes.
    s.inputQueueSize = inputQueueSize > 0 ? inputQueueSize : 512;
    s.outputQueueSize = outputQueueSize > 0 ? outputQueueSize : 512;

    // The lock is taken only after the path is resolved, and it is held through ComPort::open, so
    // two opens of the same number cannot both pass the in-use check.
    std::lock_guard<std::mutex> g(tableLock);
    auto& openPorts = openPortTable();
    if (openPorts.count(portNumber)) {
        return RS232_ERR_PORT_IN_USE;
    }
    std::shared_ptr<ComPort> port;
    if (int err = ComPort::open(portNumber, *path, s, port); err != 0) {
        return err;
    }
    openPorts.emplace(portNumber, std::move(port));
    return 0;
}

int CloseCom(int portNumber) {
    if (portNumber < 1) {
        return RS232_ERR_INVALID_PORT;
    }
    std::shared_ptr<ComPort> port;
    {
        std::lock_guard<std::mutex> g(tableLock);
        auto& openPorts = openPortTable();
        auto it = openPorts.find(portNumber);
        if (it == openPorts.end()) {
            return RS232_ERR_PORT_NOT_OPEN;
        }
        port = std::move(it->second);
        openPorts.erase(it);
    }
    port->close();
    return 0;
}

int SetXMode(int portNumber, int mode) {
    return withPort(portNumber, [&](ComPort& p) { return p.setXMode(mode != 0); });
}

int SetComTime(int portNumber, double timeoutSeconds) {
    return withPort(portNumber, [&](ComPort& p) { return p.setTimeout(timeoutSeconds); });
}

int FlushInQ(int portNumber) {
    return withPort(portNumber, [](ComPort& p) { return p.flushIn(); });
}

int FlushOutQ(int portNumber) {
    return withPort(portNumber, [](ComPort& p) { return p.flushOut(); });
}

int ComWrt(int portNumber, const char* buffer, int count) {
    if (count < 0 || (buffer == nullptr && count > 0)) {
        return RS232_ERR_INVALID_PARAMETER;
    }
    // A zero count succeeds without touching the port, but only after the port is found open, so
    // writing nothing to a port that is not open still gives RS232_ERR_PORT_NOT_OPEN.
    return withPort(portNumber, [&](ComPort& p) { return count == 0 ? 0 : p.write(buffer, count); });
}

int ComRdTerm(int portNumber, char* buffer, int count, int terminationByte) {
    // Same argument rules as ComWrt; a zero-count read returns 0 at once, without waiting for
    // data.
    if (count < 0 || (buffer == nullptr && count > 0)) {
        return RS232_ERR_INVALID_PARAMETER;
    }
    return withPort(portNumber,
                    [&](ComPort& p) { return count == 0 ? 0 : p.readTerm(buffer, count, terminationByte); });
}

int GetInQLen(int portNumber) {
    return withPort(portNumber, [](ComPort& p) { return p.inQueueLength(); });
}

int GetOutQLen(int portNumber) {
    return withPort(portNumber, [](ComPort& p) { return p.outQueueLength(); });
}

int InstallComCallback(int portNumber, int eventMask, int notifyCount, int eventCharacter,
                       ComCallbackPtr callback, void* callbackData) {
    // Checking the mask, count and event character is left to ComPort::installCallback.
    return withPort(portNumber, [&](ComPort& p) {
        return p.installCallback(eventMask, notifyCount, eventCharacter, callback, callbackData);
    });
}
