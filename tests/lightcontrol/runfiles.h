#pragma once
// The files a measurement run leaves in its folder.

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <system_error>
#include <vector>

// The names of folder's files with extension ext (".csv"), sorted; none when the folder is missing.
inline std::vector<std::string> sortedFiles(const std::filesystem::path& folder, const std::string& ext) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (e.path().extension() == ext) {
            names.push_back(e.path().filename().string());
        }
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The common start "<prefix><prefix>_<run>_<time stamp>" of a run's files, taken from a name of the
// form "<prefix><prefix>_<5-digit run>_<time stamp>_<trace>_<channel>.csv"; "" for another form.
inline std::string runStem(const std::string& first, const std::string& prefix) {
    const std::regex form(prefix + prefix + "_(\\d{5})_(\\d+)_(\\d)_(\\d)\\.csv");
    std::smatch m;
    if (!std::regex_match(first, m, form)) {
        return {};
    }
    return prefix + prefix + "_" + m[1].str() + "_" + m[2].str();
}
