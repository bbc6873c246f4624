#pragma once
// Where the program's files beside the executable are: its folder and the configuration file.
// Every caller builds the path anew, so a moved application folder is followed at the next use.
// Threads: any.

#include <string>

namespace orrispath {

// The executable's folder without a trailing separator (GetThisPath); "" when the system cannot
// tell.
std::string folder();
// The folder followed by "/VQJ_Config.ini"; "" when the folder is not known.
std::string configFile();

} // namespace orrispath
