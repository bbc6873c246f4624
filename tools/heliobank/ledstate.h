#pragma once
// The LED drive values the light source has now, read from the device simulator's state file
// (the line "power=v0,v1,..."). The file is named by the environment variable ORRIS_SIM_STATE;
// without it, or without a readable file, no LED gives light.
// Threads: may be called from any thread (reads the environment and one file).

#include <string>
#include <vector>

namespace heliobank {

inline constexpr const char* stateVariable = "ORRIS_SIM_STATE";

std::vector<int> readLedPowers();

// The "power=" line of a state file's text; entries that are no number count as 0.
std::vector<int> ledPowersFromState(const std::string& text);

} // namespace heliobank
