// Quillotren, the serial connection test tool.
#include "quillotren.h"

// The one application object.
CQuillotrenApp theApp;

int main(int argc, char** argv) {
    return AfxWinMain(argc, argv);
}
