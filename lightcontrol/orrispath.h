#pragma once
// Where the program's files beside the executable are: its folder and the configuration file.
// Every caller builds the path anew, so a moved application folder is followed at the next use.
// Threads: any.

#include <string>

// The configuration file beside the executable, appended to GetThisPath's folder.
constexpr const char* ORRISDECK_CONFIG_NAME = "/VQJ_Config.ini";
// Buffers that receive a folder from GetThisPath hold at least this many characters.
constexpr unsigned ORRISDECK_PATH_MIN = 260;

// Writes the executable's folder, without a trailing separator, into buffer and returns buffer.
// Null for a null buffer or a size below ORRISDECK_PATH_MIN (buffer untouched), and when the
// executable's path cannot be obtained whole (buffer then holds the empty text): a caller gets no
// file name that points elsewhere.
char* GetThisPath(char* buffer, unsigned size);

namespace orrispath {

// The executable's folder without a trailing separator (GetThisPath); "" when the system cannot
// tell.
std::string folder();
// The folder followed by "/VQJ_Config.ini"; "" when the folder is not known.
std::string configFile();

} // namespace orrispath
