// Quillotren, the serial connection test tool.
#include "quillotren.h"

#include "qt/display.h"

// The one application object.
CQuillotrenApp theApp;

int main(int argc, char** argv) {
    if (!qtdisplay::available("quillotren")) {
        return 1;
    }
    return AfxWinMain(argc, argv);
}
