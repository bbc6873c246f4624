#pragma once
// The files a measurement run leaves in its folder.

#include <algorithm>
#include <filesystem>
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
