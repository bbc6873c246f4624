/*
 * Splits INI text into Line records that hold byte offsets into the caller's text, each with its
 * kind and with name and value views, and answers every read and edit from that list. Each public
 * function parses the whole text again and finds a section with findSection and its extent with
 * sectionEnd. Reads then copy strings out. Edits splice the original bytes around the one line
 * concerned, so every other line keeps its exact bytes. copyString and copyList put results into
 * caller buffers in the Windows single-string and NUL-separated list layouts.
 */
#include "profile_text.h"

#include <cstring>

namespace platform::ini {

namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f' || c == '\x1a';
}

std::string_view trim(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) {
        s.remove_prefix(1);
    }
    while (!s.empty() && isBlank(s.back())) {
        s.remove_suffix(1);
    }
    return s;
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII A to Z are folded; every other byte, including those of UTF-8 letters, must
        // match exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

enum class Kind { Nothing, Section, Entry };

// One line of the text: where it lies, and what it means.
struct Line {
    size_t begin = 0; // first character
    size_t end = 0;   // one past the last character before the line ending
    size_t next = 0;  // start of the following line (end plus the ending's length)
    Kind kind = Kind::Nothing;
    std::string_view name;  // section or entry name, trimmed
    bool hasValue = false;  // the entry has '='
    size_t valueBegin = 0;  // first character of the value (after '=' and its blanks)
    std::string_view value; // trimmed
};

// begin must be the start of a line. The end offset leaves out the LF and one CR before it:
// "a=1\r\n" at 0 gives end 3 and next 5. A last line with no LF ends at text.size().
Line parseLine(std::string_view text, size_t begin) {
    Line l;
    l.begin = begin;
    size_t nl = text.find('\n', begin);
    l.next = nl == std::string_view::npos ? text.size() : nl + 1;
    l.end = nl == std::string_view::npos ? text.size() : nl;
    if (l.end > begin && text[l.end - 1] == '\r') {
        --l.end;
    }
    std::string_view raw = text.substr(begin, l.end - begin);
    std::string_view content = trim(raw);
    if (content.empty() || content.front() == ';') {
        return l;
    }
    // A '[' line with no ']' falls through and is read as an entry. Text after the last ']' is
    // ignored, so "[a] ; x" names section "a".
    if (content.front() == '[') {
        size_t close = content.rfind(']');
        if (close != std::string_view::npos && close > 0) {
            l.kind = Kind::Section;
            l.name = trim(content.substr(1, close - 1));
            return l;
        }
    }
    // Lines before the first header become entries too, but no lookup ever reaches them, because
    // every search starts after a header.
    l.kind = Kind::Entry;
    size_t eq = content.find('=');
    if (eq == std::string_view::npos) {
        l.name = content;
        return l;
    }
    l.name = trim(content.substr(0, eq));
    l.hasValue = true;
    // content is a view into text, so its data offset turns eq into an absolute position. The
    // skipped blanks stay with the prefix setValue keeps: for "k =  v" at 0, eq is 2 and
    // valueBegin is 5.
    size_t afterEq = static_cast<size_t>(content.data() - text.data()) + eq + 1;
    while (afterEq < l.end && isBlank(text[afterEq])) {
        ++afterEq;
    }
    l.valueBegin = afterEq;
    l.value = trim(text.substr(afterEq, l.end - afterEq));
    return l;
}

// A text ending in LF yields no empty line after it, and an empty text yields no lines. Callers
// compare indexes with lines.size() to mean "not found".
std::vector<Line> parse(std::string_view text) {
    std::vector<Line> lines;
    for (size_t pos = 0; pos < text.size();) {
        lines.push_back(parseLine(text, pos));
        pos = lines.back().next;
    }
    return lines;
}

// Index of the first section header of that name, or lines.size().
size_t findSection(const std::vector<Line>& lines, std::string_view section, size_t from = 0) {
    // from lets removeSection resume after a header it has already handled.
    for (size_t i = from; i < lines.size(); ++i) {
        if (lines[i].kind == Kind::Section && sameName(lines[i].name, section)) {
            return i;
        }
    }
    return lines.size();
}

// One past the last line of the section whose header is at index header.
size_t sectionEnd(const std::vector<Line>& lines, size_t header) {
    // A section runs until the next header of any name, so a repeated header starts a separate
    // section that reads never look into.
    size_t i = header + 1;
    while (i < lines.size() && lines[i].kind != Kind::Section) {
        ++i;
    }
    return i;
}

// Only lines of the section at header are searched. A miss returns lines.size(), not the section
// end, so callers test one sentinel.
size_t findEntry(const std::vector<Line>& lines, size_t header, std::string_view key) {
    size_t end = sectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind == Kind::Entry && sameName(lines[i].name, key)) {
            return i;
        }
    }
    return lines.size();
}

bool isBlankLine(std::string_view text, const Line& l) {
    // Lines holding only blanks count as blank. Comment lines do not, so setValue places new
    // entries after a trailing comment.
    return trim(text.substr(l.begin, l.end - l.begin)).empty();
}

// Ends the text's last line before something is added after it: a bare CR becomes CR LF, a line
// without an ending gets eol, so that the added line neither joins it nor changes what it reads.
void endLastLine(std::string& text, const std::string& eol) {
    if (text.empty() || text.back() == '\n') {
        return;
    }
    // A text ending in a bare CR gets only "\n", which makes CR LF whatever eol is.
    text += text.back() == '\r' ? std::string("\n") : eol;
}

std::string lineEnding(std::string_view text) {
    // Only the first LF decides: for "a\r\nb\n" every added line ends in CR LF.
    size_t nl = text.find('\n');
    if (nl != std::string_view::npos && nl > 0 && text[nl - 1] == '\r') {
        return "\r\n";
    }
    return "\n";
}

} // namespace

std::vector<Entry> sectionEntries(std::string_view text, std::string_view section) {
    std::vector<Entry> out;
    std::vector<Line> lines = parse(text);
    size_t header = findSection(lines, trim(section));
    if (header == lines.size()) {
        return out;
    }
    size_t end = sectionEnd(lines, header);
    for (size_t i = header + 1; i < end; ++i) {
        if (lines[i].kind != Kind::Entry) {
            continue;
        }
        Entry e;
        e.name = std::string(lines[i].name);
        if (lines[i].hasValue) {
            e.value = std::string(lines[i].value);
        }
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<std::string> findValue(std::string_view text, std::string_view section, std::string_view key) {
    std::vector<Line> lines = parse(text);
    size_t header = findSection(lines, trim(section));
    if (header == lines.size()) {
        return std::nullopt;
    }
    size_t i = findEntry(lines, header, trim(key));
    if (i == lines.size() || !lines[i].hasValue) {
        return std::nullopt;
    }
    return std::string(lines[i].value);
}

std::vector<std::string> sectionNames(std::string_view text) {
    std::vector<std::string> out;
    for (const auto& l : parse(text)) {
        if (l.kind != Kind::Section) {
            continue;
        }
        bool seen = false;
        for (const auto& n : out) {
            seen = seen || sameName(n, l.name);
        }
        if (!seen) {
            out.emplace_back(l.name);
        }
    }
    return out;
}

std::string setValue(std::string_view text, std::string_view section, std::string_view key,
                     std::string_view value) {
    std::vector<Line> lines = parse(text);
    std::string eol = lineEnding(text);
    std::string out;
    size_t header = findSection(lines, trim(section));
    if (header == lines.size()) {
        out = std::string(text);
        endLastLine(out, eol);
        // A blank line sets the new section apart from what comes before it.
        if (!lines.empty() && !isBlankLine(text, lines.back())) {
            out += eol;
        }
        // Section and key are written as passed, untrimmed, although the lookup used their trimmed
        // forms.
        out += "[" + std::string(section) + "]" + eol;
        out += std::string(key) + "=" + std::string(value) + eol;
        return out;
    }
    size_t i = findEntry(lines, header, trim(key));
    if (i != lines.size()) {
        const Line& l = lines[i];
        // Keeps everything up to valueBegin and the line ending from l.end on, replacing only the
        // value part. "k =  old\n" becomes "k =  new\n".
        out = std::string(text.substr(0, l.begin));
        if (l.hasValue) {
            out += text.substr(l.begin, l.valueBegin - l.begin);
        } else {
            // Without '=', the line is kept up to the end of its name and "=" is added. Blanks
            // after the name are dropped, so "k  " becomes "k=v".
            out += text.substr(l.begin,
                               static_cast<size_t>(l.name.data() - text.data()) + l.name.size() - l.begin);
            out += "=";
        }
        out += value;
        out += text.substr(l.end);
        return out;
    }
    // After the section's last line that holds anything (its header when it holds nothing).
    size_t last = header;
    // For "[s]\na=1\n\n[t]" the last line with content is "a=1", so the result is
    // "[s]\na=1\nk=v\n\n[t]": the blank line stays before the next header.
    for (size_t j = header + 1; j < sectionEnd(lines, header); ++j) {
        if (!isBlankLine(text, lines[j])) {
            last = j;
        }
    }
    const Line& after = lines[last];
    out = std::string(text.substr(0, after.next));
    endLastLine(out, eol); // only the text's last line can lack its LF
    out += std::string(key) + "=" + std::string(value) + eol;
    out += text.substr(after.next);
    return out;
}

std::string removeEntry(std::string_view text, std::string_view section, std::string_view key) {
    std::vector<Line> lines = parse(text);
    size_t header = findSection(lines, trim(section));
    if (header == lines.size()) {
        return std::string(text);
    }
    size_t i = findEntry(lines, header, trim(key));
    if (i == lines.size()) {
        return std::string(text);
    }
    // Drops the whole line with its ending. Later entries of the same name stay, and the next one
    // then becomes the one reads find.
    return std::string(text.substr(0, lines[i].begin)) + std::string(text.substr(lines[i].next));
}

std::string removeSection(std::string_view text, std::string_view section) {
    std::vector<Line> lines = parse(text);
    std::string out;
    size_t kept = 0; // start of the text not yet copied
    // Each header of that name is cut with its lines up to the next header. For
    // "[a]\nx\n[b]\n[a]\ny", removing a leaves "[b]\n". Lines before the first header are kept.
    for (size_t header = findSection(lines, trim(section)); header < lines.size();
         header = findSection(lines, trim(section), header + 1)) {
        size_t end = sectionEnd(lines, header);
        out += text.substr(kept, lines[header].begin - kept);
        kept = end < lines.size() ? lines[end].begin : text.size();
    }
    out += text.substr(kept);
    return out;
}

std::string_view unquote(std::string_view value) {
    // Both ends must hold the same quote character: "'a\"" stays as it is, and so does a lone
    // quote.
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        return value.substr(1, value.size() - 2);
    }
    return value;
}

unsigned copyString(std::string_view text, char* buffer, unsigned size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    // Leaves room for the NUL: "hello" in a buffer of size 5 copies "hell" and returns 4.
    size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<unsigned>(n);
}

unsigned copyList(const std::vector<std::string>& items, char* buffer, unsigned size) {
    if (buffer == nullptr || size == 0) {
        return 0;
    }
    std::string all;
    for (const auto& s : items) {
        all += s;
        all += '\0';
    }
    // The fit test counts the final NUL. An empty list writes two NULs when there is room for them
    // and returns 0.
    if (all.size() + 1 <= size) {
        std::memcpy(buffer, all.data(), all.size());
        buffer[all.size()] = '\0';
        if (all.empty() && size >= 2) {
            buffer[1] = '\0';
        }
        return static_cast<unsigned>(all.size());
    }
    if (size < 2) {
        buffer[0] = '\0';
        return 0;
    }
    // Cut case: items "ab" and "cd" in size 6 give "ab\0c\0\0" and return 4. The last string may
    // be cut mid-text.
    std::memcpy(buffer, all.data(), size - 2);
    buffer[size - 2] = '\0';
    buffer[size - 1] = '\0';
    return size - 2;
}

} // namespace platform::ini
