// The application icon (resource 128): a serial connector over a signal, 32 x 32 and 16 x 16 pixels.
#include "serialtest/quillotrenres.h"

namespace {

// The strings follow the XPM layout: the first gives width, height, colour count and characters
// per pixel, then one string per colour (with '.' as the transparent one), then one string per
// row. Each row must be exactly as wide as the header says, and there must be as many rows as it
// says.
const char* const kIcon32[] = {
    "32 32 8 1",
    ". c None",
    "k c #10203A",
    "b c #2F6FB3",
    "B c #25588F",
    "w c #E8EEF4",
    "g c #8899AA",
    "y c #D9A520",
    "o c #5BD15B",
    "....kkkkkkkkkkkkkkkkkkkkkkkk....",
    "..kkbbbbbbbbbbbbbbbbbbbbbbbbkk..",
    ".kbbbbbbbbbbbbbbbbbbbbbbbbbbbbk.",
    ".kbbbbbbbbbbbbbbbbbbbbbbbbbbbbk.",
    "kbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbk",
    "kbbbggggggggggggggggggggggggbbbk",
    "kbbbbgwwwwwwwwwwwwwwwwwwwwgbbbbk",
    "kbbbbgwwwwwwwwwwwwwwwwwwwwgbbbbk",
    "kbbbbgwyywwyywwyywwyywwyywgbbbbk",
    "kbbbbbgyywwyywwyywwyywwyygbbbbbk",
    "kbbbbbgwwwwwwwwwwwwwwwwwwgbbbbbk",
    "kbbbbbgwwwwwwwwwwwwwwwwwwgbbbbbk",
    "kbbbbbgwwwwwwwwwwwwwwwwwwgbbbbbk",
    "kbbbbbbgwyywwyywwyywwyywgbbbbbbk",
    "kbbbbbbgwyywwyywwyywwyywgbbbbbbk",
    "kbbbbbbgwwwwwwwwwwwwwwwwgbbbbbbk",
    "kBBBBBBgwwwwwwwwwwwwwwwwgBBBBBBk",
    "kBBBBBBBgwwwwwwwwwwwwwwgBBBBBBBk",
    "kBBBBBBBggggggggggggggggBBBBBBBk",
    "kBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBk",
    "kBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBk",
    "kBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBk",
    "kBBBoooooooooBBBBBBBooooooooBBBk",
    "kBBBBBBBBBBBoBBBBBBBoBBBBBBBBBBk",
    "kBBBBBBBBBBBoBBBBBBBoBBBBBBBBBBk",
    "kBBBBBBBBBBBoooooooooBBBBBBBBBBk",
    ".kBBBBBBBBBBBBBBBBBBBBBBBBBBBBk.",
    ".kBBBBBBBBBBBBBBBBBBBBBBBBBBBBk.",
    "..kkBBBBBBBBBBBBBBBBBBBBBBBBkk..",
    "....kkkkkkkkkkkkkkkkkkkkkkkk....",
};

// The 16 x 16 image uses the same palette letters as the 32 x 32 one, with several strings written
// on each source line. Only the order of the strings matters, not how they are laid out in the
// source.
const char* const kIcon16[] = {
    "16 16 8 1",        ". c None",         "k c #10203A",      "b c #2F6FB3",      "B c #25588F",
    "w c #E8EEF4",      "g c #8899AA",      "y c #D9A520",      "o c #5BD15B",      "..kkkkkkkkkkkk..",
    ".kbbbbbbbbbbbbk.", "kbbbbbbbbbbbbbbk", "kbggggggggggggbk", "kbgwwwwwwwwwwgbk", "kbbgywywywywgbbk",
    "kbbgwwwwwwwwgbbk", "kbbgwwwwwwwwgbbk", "kbbgwywywywwgbbk", "kBBBgwwwwwwgBBBk", "kBBBggggggggBBBk",
    "kBBBBBBBBBBBBBBk", "kBBBooBBooBBoBBk", "kBBoBBooBBooBBBk", ".kBBBBBBBBBBBBk.", "..kkkkkkkkkkkk..",
};

} // namespace

// The arrays have static storage duration, so the pointer returned here stays valid for the whole
// run. RegisterQuillotrenResources passes it on as is.
const char* const* QuillotrenIcon32() {
    return kIcon32;
}

const char* const* QuillotrenIcon16() {
    return kIcon16;
}
