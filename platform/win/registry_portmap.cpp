/*
 * Serves one registry key that lists serial ports. RegOpenKeyExW accepts only HKEY_LOCAL_MACHINE
 * with the SERIALCOMM device-map path. It snapshots listPorts() into a KeyObject and registers it
 * as a kernel handle. RegEnumValueW answers by index from that snapshot, and RegCloseKey closes
 * the handle. A port that appears later shows up only in a key opened after it.
 */
#include "win/registry.h"

#include "win/portmap.h"
#include "win/sync.h"
#include "win/widetext.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace platform;

// An open key: the values it held when it was opened.
class KeyObject : public KernelObject {
public:
    bool signalled(bool) override { return false; }
    std::vector<std::u16string> values; // value name and data are the same text
};

// Folds only ASCII a to z on both sides. The match succeeds only when both strings end together,
// so a prefix does not match.
bool equalsIgnoreCase(LPCWSTR a, const char* b) {
    for (; *a && *b; ++a, ++b) {
        WCHAR x = *a >= u'a' && *a <= u'z' ? WCHAR(*a - 32) : *a;
        char y = *b >= 'a' && *b <= 'z' ? char(*b - 32) : *b;
        if (x != static_cast<unsigned char>(y)) {
            return false;
        }
    }
    return *a == 0 && *b == 0;
}

} // namespace

LSTATUS RegOpenKeyExW(HKEY parent, LPCWSTR subKey, DWORD, REGSAM, PHKEY result) {
    if (result == nullptr) {
        return ERROR_INVALID_PARAMETER;
    }
    *result = nullptr;
    if (parent != HKEY_LOCAL_MACHINE) {
        return ERROR_INVALID_HANDLE;
    }
    if (subKey == nullptr || !equalsIgnoreCase(subKey, "HARDWARE\\DEVICEMAP\\SERIALCOMM")) {
        return ERROR_FILE_NOT_FOUND;
    }
    auto key = std::make_shared<KeyObject>();
    for (const auto& port : listPorts()) {
        key->values.push_back(platform::widenAscii(port.name));
    }
    *result = addKernelObject(key);
    return ERROR_SUCCESS;
}

LSTATUS RegEnumValueW(HKEY key, DWORD index, LPWSTR name, LPDWORD nameSize, LPDWORD reserved, LPDWORD type,
                      BYTE* data, LPDWORD dataSize) {
    auto k = findKernelObjectAs<KeyObject>(key);
    if (!k) {
        return ERROR_INVALID_HANDLE;
    }
    if (name == nullptr || nameSize == nullptr || reserved != nullptr ||
        (data != nullptr && dataSize == nullptr)) {
        return ERROR_INVALID_PARAMETER;
    }
    if (index >= k->values.size()) {
        return ERROR_NO_MORE_ITEMS;
    }
    const std::u16string& v = k->values[index];
    // For "ttyS0" the name needs 6 characters with its NUL, and the data needs 12 bytes.
    const DWORD bytes = static_cast<DWORD>((v.size() + 1) * sizeof(WCHAR));
    const bool nameFits = *nameSize >= v.size() + 1;
    const bool dataFits = data == nullptr || *dataSize >= bytes;
    if (type != nullptr) {
        *type = REG_SZ;
    }
    if (dataSize != nullptr) {
        *dataSize = bytes;
    }
    // On a shortfall nameSize reports the characters needed including the NUL; on success it
    // reports the length without it. dataSize already holds the needed bytes in both cases.
    if (!nameFits || !dataFits) {
        *nameSize = static_cast<DWORD>(v.size() + 1);
        return ERROR_MORE_DATA;
    }
    std::memcpy(name, v.c_str(), (v.size() + 1) * sizeof(WCHAR));
    *nameSize = static_cast<DWORD>(v.size());
    if (data != nullptr) {
        std::memcpy(data, v.c_str(), bytes);
    }
    return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
    // The type check makes RegCloseKey refuse handles of any other kind.
    if (!findKernelObjectAs<KeyObject>(key)) {
        return ERROR_INVALID_HANDLE;
    }
    CloseHandle(key);
    return ERROR_SUCCESS;
}
