/*
 * Finds the LED drive values in the simulator's state text: the first line starting with power=
 * gives a comma-separated list, parsed with atoi so a non-numeric entry becomes 0. An unset
 * variable, an unreadable file or no such line yields an empty list.
 */
#include "ledstate.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace heliobank {

std::vector<int> ledPowersFromState(const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.rfind("power=", 0) != 0) {
            continue;
        }
        std::vector<int> powers;
        std::istringstream items(line.substr(6));
        std::string item;
        while (std::getline(items, item, ',')) {
            powers.push_back(std::atoi(item.c_str()));
        }
        return powers;
    }
    return {};
}

std::vector<int> readLedPowers() {
    const char* path = std::getenv(stateVariable);
    if (!path || !*path) {
        return {};
    }
    std::ifstream in(path);
    if (!in) {
        return {};
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ledPowersFromState(text.str());
}

} // namespace heliobank
