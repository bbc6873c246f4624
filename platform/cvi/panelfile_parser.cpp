// The panel-file parser: one statement per line, a keyword and its arguments (format in
// lightcontrol/panels/README.md).
#include "cvi/panelfile.h"

#include "datatype_range.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

namespace cvi {

namespace {

struct KindName {
    int style;
    const char* name;
};
constexpr KindName kinds[] = {
    {CTRL_TEXT_MSG, "text-message"},
    {CTRL_STRING, "string"},
    {CTRL_TEXT_BOX, "text-box"},
    {CTRL_NUMERIC, "numeric"},
    {CTRL_NUMERIC_SLIDE, "numeric-slide"},
    {CTRL_COMMAND_BUTTON, "command-button"},
    {CTRL_TOGGLE_BUTTON, "toggle-button"},
    {CTRL_CHECK_BOX, "check-box"},
    {CTRL_BINARY_SWITCH, "binary-switch"},
    {CTRL_RING, "ring"},
    {CTRL_GRAPH, "graph"},
    {CTRL_LED, "led"},
    {CTRL_PLACEHOLDER, "placeholder"},
    {CTRL_FRAME, "frame"},
};

struct TypeName {
    int type;
    const char* name;
};
constexpr TypeName types[] = {
    {VAL_INTEGER, "int"},
    {VAL_UNSIGNED_INTEGER, "unsigned-int"},
    {VAL_UNSIGNED_SHORT_INTEGER, "unsigned-short"},
    {VAL_FLOAT, "float"},
    {VAL_DOUBLE, "double"},
    {VAL_STRING, "string"},
};

struct Token {
    std::string text;
    bool quoted = false;
};

struct Failure {
    std::string message;
};

bool isNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool isName(const std::string& s) {
    if (s.empty()) {
        return false;
    }
    for (char c : s) {
        if (!isNameChar(c)) {
            return false;
        }
    }
    return true;
}

// Splits a line into words and quoted texts; drops a comment.
std::vector<Token> tokenize(std::string_view line) {
    std::vector<Token> out;
    size_t i = 0;
    while (i < line.size()) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            Token t;
            t.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                char d = line[i++];
                if (d == '"') {
                    closed = true;
                    break;
                }
                if (d == '\\') {
                    if (i >= line.size()) {
                        throw Failure{"a backslash ends the line inside a text"};
                    }
                    char e = line[i++];
                    if (e == 'n') {
                        t.text += '\n';
                    } else if (e == '"' || e == '\\') {
                        t.text += e;
                    } else {
                        throw Failure{std::string("unknown escape \\") + e + " in a text"};
                    }
                } else {
                    t.text += d;
                }
            }
            if (!closed) {
                throw Failure{"a text is not closed with \""};
            }
            out.push_back(std::move(t));
        } else {
            Token t;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '"' && line[i] != '#') {
                t.text += line[i++];
            }
            out.push_back(std::move(t));
        }
    }
    return out;
}

double toNumber(const Token& t, const char* what) {
    if (t.quoted || t.text.empty()) {
        throw Failure{std::string(what) + " must be a number, not \"" + t.text + "\""};
    }
    const char* begin = t.text.c_str();
    char* end = nullptr;
    errno = 0;
    double v;
    bool hex = t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X');
    if (hex) {
        v = static_cast<double>(std::strtoull(begin, &end, 16));
    } else {
        v = std::strtod(begin, &end);
    }
    if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
        throw Failure{std::string(what) + " must be a number, not " + t.text};
    }
    return v;
}

int toInt(const Token& t, const char* what) {
    double v = toNumber(t, what);
    if (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0) {
        throw Failure{std::string(what) + " must be a whole number, not " + t.text};
    }
    return static_cast<int>(v);
}

std::string toText(const Token& t, const char* what) {
    if (!t.quoted) {
        throw Failure{std::string(what) + " must be a text in double quotes, not " + t.text};
    }
    return t.text;
}

bool numericKind(int style) {
    return style == CTRL_NUMERIC || style == CTRL_NUMERIC_SLIDE;
}

bool onOffKind(int style) {
    return style == CTRL_TOGGLE_BUTTON || style == CTRL_CHECK_BOX || style == CTRL_BINARY_SWITCH ||
           style == CTRL_LED;
}

bool textKind(int style) {
    return style == CTRL_TEXT_MSG || style == CTRL_STRING || style == CTRL_TEXT_BOX;
}

bool valueless(int style) {
    return style == CTRL_COMMAND_BUTTON || style == CTRL_GRAPH || style == CTRL_PLACEHOLDER ||
           style == CTRL_FRAME;
}

int defaultType(int style) {
    if (textKind(style)) {
        return VAL_STRING;
    }
    if (numericKind(style)) {
        return VAL_DOUBLE;
    }
    return VAL_INTEGER;
}

void checkFitsType(double v, int type, const char* what) {
    if (v < detail::typeMin(type) || v > detail::typeMax(type) ||
        (detail::isWholeType(type) && v != std::floor(v))) {
        throw Failure{std::string(what) + " does not fit the control's data type"};
    }
}

class Parser {
public:
    explicit Parser(const std::string& fileName) { file_.fileName = fileName; }

    void statement(const std::vector<Token>& t) {
        const std::string& kw = t[0].text;
        if (t[0].quoted) {
            throw Failure{"a line must begin with a keyword, not a text"};
        }
        if (kw == "panel") {
            beginPanel(t);
        } else if (kw == "control") {
            beginControl(t);
        } else if (kw == "menubar") {
            beginMenuBar(t);
        } else if (kw == "menu") {
            beginMenu(t);
        } else if (kw == "item" && ctx_ == Context::Menu && !inControl()) {
            menuItem(t);
        } else if (ctx_ == Context::Panel && !inControl()) {
            panelProperty(t);
        } else if (inControl()) {
            controlProperty(t);
        } else {
            throw Failure{"\"" + kw + "\" outside a panel or control"};
        }
    }

    PanelFile finish(int lastLine) {
        finishControl();
        finishPanel(lastLine);
        if (file_.panels.empty() && !file_.menuBar) {
            throw Failure{"the file holds no panel and no menu bar"};
        }
        return std::move(file_);
    }

    int line = 0;

private:
    enum class Context { None, Panel, MenuBar, Menu };
    Context ctx_ = Context::None;
    bool controlOpen_ = false;
    bool controlHasRect_ = false;
    bool panelHasTitle_ = false, panelHasSize_ = false;
    std::set<std::string> controlNames_, menuNames_;
    PanelFile file_;

    bool inControl() const { return controlOpen_; }
    PanelFilePanel& panel() { return file_.panels.back(); }
    PanelFileControl& control() { return panel().controls.back(); }

    static void arity(const std::vector<Token>& t, size_t n) {
        if (t.size() != n + 1) {
            throw Failure{"\"" + t[0].text + "\" takes " + std::to_string(n) + " argument" +
                          (n == 1 ? "" : "s") + ", found " + std::to_string(t.size() - 1)};
        }
    }

    static std::string name(const Token& t, const char* what) {
        if (t.quoted || !isName(t.text)) {
            throw Failure{std::string(what) + " must be letters, digits and underscores, not " + t.text};
        }
        return t.text;
    }

    void beginPanel(const std::vector<Token>& t) {
        finishControl();
        finishPanel(line);
        arity(t, 1);
        if (file_.panels.size() == 2) {
            throw Failure{"a file holds at most two panels"};
        }
        PanelFilePanel p;
        p.line = line;
        p.constantName = name(t[1], "a panel's constant name");
        file_.panels.push_back(std::move(p));
        controlNames_.clear();
        panelHasTitle_ = panelHasSize_ = false;
        ctx_ = Context::Panel;
    }

    void finishPanel(int atLine) {
        if (ctx_ != Context::Panel) {
            return;
        }
        if (!panelHasTitle_ || !panelHasSize_) {
            line = panel().line;
            throw Failure{"panel " + panel().constantName + " needs a title and a size"};
        }
        if (!panel().closeControl.empty() && controlNames_.count(panel().closeControl) == 0) {
            line = panel().line;
            throw Failure{"panel " + panel().constantName + " has no control " + panel().closeControl +
                          " for its close control"};
        }
        (void)atLine;
    }

    void panelProperty(const std::vector<Token>& t) {
        const std::string& kw = t[0].text;
        PanelFilePanel& p = panel();
        if (kw == "title") {
            arity(t, 1);
            p.title = toText(t[1], "the title");
            panelHasTitle_ = true;
        } else if (kw == "size") {
            arity(t, 2);
            p.height = toInt(t[1], "the height");
            p.width = toInt(t[2], "the width");
            if (p.height < 1 || p.width < 1) {
                throw Failure{"a panel's height and width must be at least 1"};
            }
            panelHasSize_ = true;
        } else if (kw == "position") {
            arity(t, 2);
            p.top = toInt(t[1], "the top");
            p.left = toInt(t[2], "the left");
        } else if (kw == "close-control") {
            arity(t, 1);
            p.closeControl = name(t[1], "the close control");
        } else {
            throw Failure{"unknown panel property \"" + kw + "\""};
        }
    }

    void beginControl(const std::vector<Token>& t) {
        finishControl();
        if (ctx_ != Context::Panel) {
            throw Failure{"a control must follow a panel"};
        }
        arity(t, 2);
        PanelFileControl c;
        c.line = line;
        c.constantName = name(t[1], "a control's constant name");
        if (!controlNames_.insert(c.constantName).second) {
            throw Failure{"the panel already has a control named " + c.constantName};
        }
        c.style = panelFileKindFromName(t[2].text);
        if (t[2].quoted || c.style == 0) {
            throw Failure{"unknown control kind \"" + t[2].text + "\""};
        }
        c.dataType = defaultType(c.style);
        panel().controls.push_back(std::move(c));
        controlOpen_ = true;
        controlHasRect_ = false;
    }

    void controlProperty(const std::vector<Token>& t) {
        const std::string& kw = t[0].text;
        PanelFileControl& c = control();
        auto only = [&](bool allowed) {
            if (!allowed) {
                throw Failure{"\"" + kw + "\" does not apply to a " + panelFileKindName(c.style)};
            }
        };
        if (kw == "rect") {
            arity(t, 4);
            c.top = toInt(t[1], "the top");
            c.left = toInt(t[2], "the left");
            c.height = toInt(t[3], "the height");
            c.width = toInt(t[4], "the width");
            if (c.height < 1 || c.width < 1) {
                throw Failure{"a control's height and width must be at least 1"};
            }
            controlHasRect_ = true;
        } else if (kw == "label") {
            arity(t, 1);
            only(c.style != CTRL_TEXT_MSG && c.style != CTRL_PLACEHOLDER && c.style != CTRL_FRAME);
            c.label = toText(t[1], "the label");
        } else if (kw == "type") {
            arity(t, 1);
            only(numericKind(c.style) || onOffKind(c.style) || c.style == CTRL_RING || textKind(c.style));
            int type = 0;
            for (auto& tn : types) {
                if (t[1].text == tn.name && !t[1].quoted) {
                    type = tn.type;
                }
            }
            if (type == 0) {
                throw Failure{"unknown data type \"" + t[1].text + "\""};
            }
            if (textKind(c.style) != (type == VAL_STRING) && c.style != CTRL_RING) {
                throw Failure{std::string("a ") + panelFileKindName(c.style) + " cannot hold " + t[1].text};
            }
            if (c.number || c.text || !c.items.empty() || c.min) {
                throw Failure{"\"type\" must come before the value, range and items"};
            }
            c.dataType = type;
        } else if (kw == "value") {
            arity(t, 1);
            only(!valueless(c.style));
            if (c.dataType == VAL_STRING) {
                c.text = toText(t[1], "the value");
            } else {
                c.number = toNumber(t[1], "the value");
            }
        } else if (kw == "range") {
            arity(t, 2);
            only(numericKind(c.style));
            c.min = toNumber(t[1], "the minimum");
            c.max = toNumber(t[2], "the maximum");
            if (*c.min > *c.max) {
                throw Failure{"the minimum is above the maximum"};
            }
            checkFitsType(*c.min, c.dataType, "the minimum");
            checkFitsType(*c.max, c.dataType, "the maximum");
        } else if (kw == "step") {
            arity(t, 1);
            only(numericKind(c.style));
            c.step = toNumber(t[1], "the step");
            if (*c.step <= 0) {
                throw Failure{"the step must be above 0"};
            }
        } else if (kw == "precision") {
            arity(t, 1);
            only(numericKind(c.style));
            c.precision = toInt(t[1], "the precision");
            if (*c.precision < 0 || *c.precision > 15) {
                throw Failure{"the precision must lie in 0..15"};
            }
        } else if (kw == "text-size") {
            arity(t, 1);
            c.textSize = toInt(t[1], "the text size");
            if (*c.textSize < 6 || *c.textSize > 72) {
                throw Failure{"the text size must lie in 6..72"};
            }
        } else if (kw == "on-text" || kw == "off-text") {
            arity(t, 1);
            only(c.style == CTRL_TOGGLE_BUTTON || c.style == CTRL_BINARY_SWITCH);
            (kw == "on-text" ? c.onText : c.offText) = toText(t[1], "the text");
        } else if (kw == "item") {
            arity(t, 2);
            only(c.style == CTRL_RING);
            ListItem item;
            item.label = toText(t[1], "the item's label");
            if (c.dataType == VAL_STRING) {
                item.text = toText(t[2], "the item's value");
            } else {
                item.number = toNumber(t[2], "the item's value");
                checkFitsType(item.number, c.dataType, "the item's value");
            }
            c.items.push_back(std::move(item));
        } else if (kw == "x-range" || kw == "y-range") {
            arity(t, 2);
            only(c.style == CTRL_GRAPH);
            double lo = toNumber(t[1], "the minimum"), hi = toNumber(t[2], "the maximum");
            if (lo >= hi) {
                throw Failure{"an axis range needs its minimum below its maximum"};
            }
            (kw == "x-range" ? c.xMin : c.yMin) = lo;
            (kw == "x-range" ? c.xMax : c.yMax) = hi;
        } else if (kw == "x-autoscale" || kw == "y-autoscale") {
            arity(t, 0);
            only(c.style == CTRL_GRAPH);
            (kw == "x-autoscale" ? c.xAutoscale : c.yAutoscale) = true;
        } else if (kw == "callback") {
            arity(t, 1);
            c.callback = name(t[1], "a callback name");
        } else if (kw == "shortcut-key") {
            arity(t, 1);
            only(c.style == CTRL_COMMAND_BUTTON);
            if (t[1].quoted || (t[1].text != "enter" && t[1].text != "esc")) {
                throw Failure{"a shortcut key is enter or esc, not " + t[1].text};
            }
            c.shortcutKey = t[1].text == "enter" ? VAL_ENTER_VKEY : VAL_ESC_VKEY;
        } else if (kw == "hidden") {
            arity(t, 0);
            c.hidden = true;
        } else if (kw == "dimmed") {
            arity(t, 0);
            c.dimmed = true;
        } else {
            throw Failure{"unknown control property \"" + kw + "\""};
        }
    }

    void finishControl() {
        if (!controlOpen_) {
            return;
        }
        controlOpen_ = false;
        PanelFileControl& c = control();
        int at = line;
        line = c.line;
        if (!controlHasRect_) {
            throw Failure{"control " + c.constantName + " needs a rect"};
        }
        if (c.number) {
            if (numericKind(c.style)) {
                double lo = c.min.value_or(detail::typeMin(c.dataType)),
                       hi = c.max.value_or(detail::typeMax(c.dataType));
                if (*c.number < lo || *c.number > hi) {
                    throw Failure{"the value of " + c.constantName + " lies outside its range"};
                }
            }
            checkFitsType(*c.number, c.dataType, "the value");
            if (onOffKind(c.style) && *c.number != 0 && *c.number != 1) {
                throw Failure{"the value of " + c.constantName + " must be 0 or 1"};
            }
        }
        if (c.style == CTRL_RING && (c.number || c.text)) {
            bool found = false;
            for (auto& item : c.items) {
                found = found || (c.number ? item.number == *c.number : item.text == *c.text);
            }
            if (!found) {
                throw Failure{"no item of ring " + c.constantName + " carries its value"};
            }
        }
        line = at;
    }

    void beginMenuBar(const std::vector<Token>& t) {
        finishControl();
        finishPanel(line);
        arity(t, 1);
        if (file_.menuBar) {
            throw Failure{"a file holds at most one menu bar"};
        }
        file_.menuBar = PanelFileMenuBar{};
        file_.menuBar->constantName = name(t[1], "the menu bar's constant name");
        menuNames_.clear();
        ctx_ = Context::MenuBar;
    }

    void beginMenu(const std::vector<Token>& t) {
        finishControl();
        if (ctx_ != Context::MenuBar && ctx_ != Context::Menu) {
            throw Failure{"a menu must follow a menubar"};
        }
        arity(t, 2);
        PanelFileMenu m;
        m.constantName = name(t[1], "a menu's constant name");
        m.text = toText(t[2], "the menu's text");
        if (!menuNames_.insert(m.constantName).second) {
            throw Failure{"the menu bar already has a menu or item named " + m.constantName};
        }
        file_.menuBar->menus.push_back(std::move(m));
        ctx_ = Context::Menu;
    }

    void menuItem(const std::vector<Token>& t) {
        arity(t, 2);
        PanelFileMenuItem item;
        item.constantName = name(t[1], "an item's constant name");
        item.text = toText(t[2], "the item's text");
        if (!menuNames_.insert(item.constantName).second) {
            throw Failure{"the menu bar already has a menu or item named " + item.constantName};
        }
        file_.menuBar->menus.back().items.push_back(std::move(item));
    }
};

} // namespace

const char* panelFileKindName(int style) {
    for (auto& k : kinds) {
        if (k.style == style) {
            return k.name;
        }
    }
    return "control";
}

int panelFileKindFromName(std::string_view word) {
    for (auto& k : kinds) {
        if (word == k.name) {
            return k.style;
        }
    }
    return 0;
}

PanelFileParse parsePanelFile(std::string_view text, const std::string& fileName) {
    PanelFileParse result;
    Parser parser(fileName);
    size_t pos = 0;
    try {
        while (pos <= text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            ++parser.line;
            std::string_view lineText = text.substr(pos, end - pos);
            if (lineText.find('\0') != std::string_view::npos) {
                throw Failure{"the line holds a NUL byte"};
            }
            auto tokens = tokenize(lineText);
            if (!tokens.empty()) {
                parser.statement(tokens);
            }
            pos = end + 1;
        }
        result.file = parser.finish(parser.line);
    } catch (const Failure& f) {
        result.errorLine = parser.line;
        result.error = fileName + ":" + std::to_string(parser.line) + ": " + f.message;
    }
    return result;
}

} // namespace cvi
