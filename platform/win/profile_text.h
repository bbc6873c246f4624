#pragma once
// The INI text behind the private-profile functions: reading values out of a file's bytes and
// editing them so that every line the edit does not concern stays byte for byte.
//
// How a file reads:
// - a line is ended by LF or CR LF, the text's last line also by a bare CR or by nothing; leading
//   and trailing blanks (space, tab, CR, VT, FF, Ctrl-Z) of a line do not count;
// - "[name]" starts a section (the name is what lies between '[' and the last ']', blanks trimmed);
// - a line starting with ';' is a comment, an empty line is nothing; both are skipped by every read;
// - any other line inside a section is an entry: the name is the text before the first '=', the
//   value the text after it, both trimmed; a line without '=' is an entry with a name and no value;
// - lines before the first section belong to no section;
// - section and entry names compare without regard to ASCII letter case; where a name occurs more
//   than once, the first occurrence counts.
// Threads: pure functions, safe from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::ini {

struct Entry {
    std::string name;
    std::optional<std::string> value; // none for a line without '='
};

// Entries of the first section of that name, in file order; nothing when there is no such section.
std::vector<Entry> sectionEntries(std::string_view text, std::string_view section);

// The value of an entry, trimmed as read (quotes not removed). None when the section or the entry
// is missing, or the entry has no '='.
std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key);

// Every section name, in file order (each name once).
std::vector<std::string> sectionNames(std::string_view text);

// The text with key set to value in section. An existing entry keeps its line: only the text after
// its '=' (and the blanks that follow the '=') is replaced. A missing entry is added after the last
// non-empty line of the section; a missing section is added at the end of the text. New lines end
// as the text's first line does (LF when the text has none). A new line after the text's last line
// first ends that line (a bare CR is completed to CR LF), so that it keeps reading as it did.
std::string setValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value);

// The text without the first entry of that name in section (its whole line).
std::string removeEntry(std::string_view text, std::string_view section, std::string_view key);

// The text without every section of that name: its header and all lines up to the next section.
std::string removeSection(std::string_view text, std::string_view section);

// Removes matching single or double quotes around a value (at least two characters long).
std::string_view unquote(std::string_view value);

// Lays strings out as Windows returns lists (each string NUL-terminated, one more NUL at the end)
// in a buffer of size characters. When they do not fit, the text is cut so that it ends in two
// NULs and size - 2 is returned; otherwise the number of characters written before the last NUL.
unsigned copyList(const std::vector<std::string>& items, char* buffer, unsigned size);

// Copies one string as Windows returns it: at most size - 1 characters and a NUL; returns the
// number of characters copied (size - 1 when it was cut).
unsigned copyString(std::string_view text, char* buffer, unsigned size);

} // namespace platform::ini
