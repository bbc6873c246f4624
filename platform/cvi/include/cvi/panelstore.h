#pragma once
// The panel files stored in the program, found by file name without regard to letter case.
//
// cvi_embed_panels (platform/cvi/CMakeLists.txt) compiles a source into the program that registers
// every file of a panel folder before main runs; tests may register texts of their own.
// Threads: any; the store has its own lock.

#include "cvi/panelfile.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace cvi {

// Stores a panel file's text under its bare file name; a second text of the same name (in any letter
// case) replaces the first.
void registerPanelFile(const char* fileName, const char* text, std::size_t length);

// The parsed file stored under that name, any letter case; null when no file has that name or its
// text does not parse (the parse error is then traced under ORRIS_DEBUG).
std::shared_ptr<const PanelFile> findPanelFile(std::string_view fileName);

// The names of every stored file, as registered.
std::vector<std::string> storedPanelFileNames();

} // namespace cvi
