#pragma once
// Splitting a text at a one-character separator: the numbers after the first "_" field of a
// control constant name ("LGFILD_1_2_0" gives 1, 2, 0), a field of the identification reply, and
// the start positions of the ";"-separated items of a control value.
//
// The functions keep no state. The caller provides the result record and owns the entries array
// that a split allocates (release it with FreeHelpParseBuf). The text is never changed.
// Threads: any; a record belongs to one thread at a time.

// Result of a split.
// entries always has s + 3 elements, s being the number of separators in the text; the elements
// that the split does not fill hold -1, so entries[count] .. entries[s + 2] read -1. Callers rely on
// that (element 1 of a reply with fewer than two separators is -1). entries is null only when the
// allocation failed; count is then 0.
struct ParseBuf {
    int count;
    int* entries;
};

// Splits text (NUL-terminated; null counts as empty) at separator and fills record; returns the
// count, also stored in record.
// mode 1: for every separator, the position of the character that follows it (count = s).
// any other mode: the fields after the first one, converted like atoi; every field that a separator
// ends is taken (also when empty, giving 0), the field after the last separator only when it is
// not empty; a text without a separator gives count 0.
int HelpParseBufMore(ParseBuf* record, const char* text, char separator, int mode);

// HelpParseBufMore with the separator '_' and mode 0.
int HelpParseBuf(ParseBuf* record, const char* text);

// Releases the entries array. count and entries keep their values: do not read the record again.
void FreeHelpParseBuf(ParseBuf* record);
