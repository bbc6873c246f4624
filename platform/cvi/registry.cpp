/*
 * Answers two registry calls for one key only, HARDWARE\DEVICEMAP\SERIALCOMM under REGKEY_HKLM,
 * and gives REG_ERR_KEY_NOT_FOUND for any other. Each call rebuilds the key's values from
 * platform::listPorts, one per port, named by its device path and holding its port name. The info
 * query and the enumeration therefore agree only while the port list stays the same between calls.
 */
#include "cvi/registry.h"

#include "win/portmap.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

bool isSerialCommKey(unsigned int rootKey, const char* subkeyName) {
    if (rootKey != REGKEY_HKLM || subkeyName == nullptr) {
        return false;
    }
    std::string key = subkeyName;
    // Trailing backslashes are dropped, and the rest is compared upper-cased against the wanted
    // path, so a lower-case spelling with a trailing backslash still matches.
    while (!key.empty() && key.back() == '\\') {
        key.pop_back();
    }
    static const char wanted[] = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
    if (key.size() != sizeof wanted - 1) {
        return false;
    }
    for (size_t i = 0; i < key.size(); ++i) {
        if (std::toupper(static_cast<unsigned char>(key[i])) != wanted[i]) {
            return false;
        }
    }
    return true;
}

struct PortValue {
    std::string name;
    std::string data; // without its NUL
};

std::vector<PortValue> serialCommValues() {
    std::vector<PortValue> out;
    for (const auto& p : platform::listPorts()) {
        std::string name = p.devicePath;
        // Only the last 40 characters of a longer device path are kept as the value name: for a
        // 50-character path the first 10 are cut.
        if (name.size() > 40) {
            name = name.substr(name.size() - 40);
        }
        out.push_back({name, p.name});
    }
    return out;
}

} // namespace

int RegQueryInfoOnKey(unsigned int rootKey, const char* subkeyName, unsigned int* numberOfSubkeys,
                      unsigned int* numberOfValues, unsigned int* maxSubkeyNameLength,
                      unsigned int* maxValueNameLength, unsigned int* maxValueDataLength) {
    if (!isSerialCommKey(rootKey, subkeyName)) {
        return REG_ERR_KEY_NOT_FOUND;
    }
    std::vector<PortValue> values = serialCommValues();
    unsigned int longestName = 0;
    unsigned int longestData = 0;
    for (const auto& v : values) {
        longestName = std::max(longestName, static_cast<unsigned int>(v.name.size()));
        // Data lengths count the terminating NUL; name lengths do not.
        longestData = std::max(longestData, static_cast<unsigned int>(v.data.size() + 1));
    }
    if (numberOfSubkeys) {
        *numberOfSubkeys = 0;
    }
    if (numberOfValues) {
        *numberOfValues = static_cast<unsigned int>(values.size());
    }
    if (maxSubkeyNameLength) {
        *maxSubkeyNameLength = 0;
    }
    if (maxValueNameLength) {
        *maxValueNameLength = longestName;
    }
    if (maxValueDataLength) {
        *maxValueDataLength = longestData;
    }
    return 0;
}

int RegEnumerateValue(unsigned int rootKey, const char* subkeyName, unsigned int index, char* valueName,
                      unsigned int* valueNameSize, unsigned char* valueData, unsigned int* valueDataSize,
                      unsigned int* valueType) {
    if (valueName == nullptr || valueNameSize == nullptr || valueDataSize == nullptr) {
        return REG_ERR_INVALID_PARAMETER;
    }
    if (!isSerialCommKey(rootKey, subkeyName)) {
        return REG_ERR_KEY_NOT_FOUND;
    }
    std::vector<PortValue> values = serialCommValues();
    if (index >= values.size()) {
        return REG_ERR_NO_MORE_ITEMS;
    }
    const PortValue& v = values[index];
    // The caller's sizes are read as buffer room before they are overwritten with the value's
    // lengths, which are reported even when the call then fails for lack of room.
    const unsigned int nameRoom = *valueNameSize;
    const unsigned int dataRoom = *valueDataSize;
    const unsigned int dataSize = static_cast<unsigned int>(v.data.size() + 1);
    *valueNameSize = static_cast<unsigned int>(v.name.size());
    *valueDataSize = dataSize;
    if (valueType) {
        *valueType = REG_SZ;
    }
    // The name buffer needs room for its NUL although *valueNameSize reports the length without
    // it, so a 5-character name needs 6 bytes. Data is checked and copied only when a data buffer
    // is given, so a null valueData just asks for the sizes.
    if (nameRoom < v.name.size() + 1 || (valueData != nullptr && dataRoom < dataSize)) {
        return REG_ERR_BUFFER_TOO_SMALL;
    }
    std::memcpy(valueName, v.name.c_str(), v.name.size() + 1);
    if (valueData != nullptr) {
        std::memcpy(valueData, v.data.c_str(), dataSize);
    }
    return 0;
}
