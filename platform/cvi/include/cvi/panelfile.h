#pragma once
// Panel files: the readable text format in which the program's panels and menu bars are written
// (described in lightcontrol/panels/README.md), and its parser.
//
// The parser is pure: no model, no threads. The build runs it over every panel file it embeds
// (the embedding tool), so a file that does not parse fails the build with "<file>:<line>: <what>";
// the run-time parses the embedded texts again when a panel is first loaded.

#include "cvi/uistate.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cvi {

struct PanelFileControl {
    int line = 0; // where the control begins in the file
    std::string constantName;
    int style = CTRL_NUMERIC;
    std::optional<std::string> label; // none: no label shown
    int top = 0, left = 0, height = 0, width = 0;
    int dataType = VAL_DOUBLE;       // the kind's default unless the file gives `type`
    std::optional<double> number;    // `value` of a numeric kind (a ring: the value of its selected item)
    std::optional<std::string> text; // `value` of a text kind (a text ring: its selected item's value)
    std::optional<double> min, max;  // `range`
    std::optional<double> step;      // `step`
    std::optional<int> precision;    // `precision`
    std::optional<int> textSize;     // `text-size`: pixels of the control's own text
    bool hidden = false;
    bool dimmed = false;
    std::optional<std::string> onText, offText;
    std::vector<ListItem> items;                  // rings, in file order
    std::string callback;                         // `callback`: a name registered with registerNamedCallback
    int shortcutKey = 0;                          // `shortcut-key`: VAL_ENTER_VKEY or VAL_ESC_VKEY
    std::optional<double> xMin, xMax, yMin, yMax; // graphs: manual axis ranges
    bool xAutoscale = false, yAutoscale = false;  // graphs: the x / left y axis scales to the data
};

struct PanelFilePanel {
    int line = 0;
    std::string constantName;
    std::string title;
    int height = 0, width = 0;
    std::optional<int> top, left;           // none: centred when displayed
    std::string closeControl;               // `close-control`: a control of the panel, "" = none
    std::vector<PanelFileControl> controls; // in panel order
};

struct PanelFileMenuItem {
    std::string constantName;
    std::string text;
};

struct PanelFileMenu {
    std::string constantName;
    std::string text;
    std::vector<PanelFileMenuItem> items;
};

struct PanelFileMenuBar {
    std::string constantName;
    std::vector<PanelFileMenu> menus;
};

struct PanelFile {
    std::string fileName;
    std::vector<PanelFilePanel> panels;      // one or two: panel 1, panel 2
    std::optional<PanelFileMenuBar> menuBar; // menu bar 1
};

struct PanelFileParse {
    std::optional<PanelFile> file; // set when the text parsed
    std::string error;             // otherwise "<fileName>:<line>: <what is wrong>"
    int errorLine = 0;
};

// Parses the text of a panel file; fileName names it in the error message.
PanelFileParse parsePanelFile(std::string_view text, const std::string& fileName);

// The keyword of a kind in the format ("numeric-slide"), and back (0 for an unknown word).
const char* panelFileKindName(int style);
int panelFileKindFromName(std::string_view word);

} // namespace cvi
