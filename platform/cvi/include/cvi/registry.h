#pragma once
// The toolbox's registry calls. The one key the programs read, HKEY_LOCAL_MACHINE
// "HARDWARE\DEVICEMAP\SERIALCOMM", lists the serial ports of the port map (win/portmap.h): one
// string value per port, whose data is the port's name ("COM3") and whose name is the port's
// device path (shortened to its last 40 characters when longer), in the order the map lists them.
// Any other key does not exist.
// Threads: any thread.

// Root keys.
constexpr unsigned int REGKEY_HKCR = 0x80000000u;
constexpr unsigned int REGKEY_HKCU = 0x80000001u;
constexpr unsigned int REGKEY_HKLM = 0x80000002u; // HKEY_LOCAL_MACHINE
constexpr unsigned int REGKEY_HKU = 0x80000003u;

#ifndef ORRIS_REG_VALUE_TYPES
#define ORRIS_REG_VALUE_TYPES
// Value types.
constexpr unsigned int REG_NONE = 0;
constexpr unsigned int REG_SZ = 1; // a NUL-terminated string
constexpr unsigned int REG_BINARY = 3;
constexpr unsigned int REG_DWORD = 4;
#endif

// Negative results of the registry calls (0 is success).
constexpr int REG_ERR_INVALID_PARAMETER = -5001; // a required argument is NULL
constexpr int REG_ERR_KEY_NOT_FOUND = -5002;     // the key does not exist
constexpr int REG_ERR_NO_MORE_ITEMS = -5003;     // the index lies past the last value
constexpr int REG_ERR_BUFFER_TOO_SMALL = -5004;  // a buffer cannot hold the name or the data; the
                                                 // sizes are set to what is needed

// Counts and longest lengths under a key; every out-parameter may be NULL. Lengths are without
// the NUL; the data length of a string value includes it.
int RegQueryInfoOnKey(unsigned int rootKey, const char* subkeyName, unsigned int* numberOfSubkeys,
                      unsigned int* numberOfValues, unsigned int* maxSubkeyNameLength,
                      unsigned int* maxValueNameLength, unsigned int* maxValueDataLength);

// The value at index under a key. On entry *valueNameSize is the size of valueName in characters
// (room for the NUL included) and *valueDataSize that of valueData in bytes; on return they hold
// the name's length (without the NUL) and the data's size (string data with its NUL). valueData may
// be NULL to ask only for the size; valueType may be NULL.
int RegEnumerateValue(unsigned int rootKey, const char* subkeyName, unsigned int index, char* valueName,
                      unsigned int* valueNameSize, unsigned char* valueData, unsigned int* valueDataSize,
                      unsigned int* valueType);
