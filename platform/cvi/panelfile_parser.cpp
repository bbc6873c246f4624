// The panel-file parser: one statement per line, a keyword and its arguments (format in
// lightcontrol/panels/README.md).
#include "cvi/panelfile.h"

#include "controlkinds.h"
#include "datatype_range.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <set>

namespace cvi {

namespace {

struct TypeName {
    int type;
    const char* name;
};
// The keywords that the "type" property accepts. setType scans every entry and takes a result of 0
// to mean an unknown keyword, so none of these constants may be 0.
constexpr TypeName types[] = {
    {VAL_INTEGER, "int"},
    {VAL_UNSIGNED_INTEGER, "unsigned-int"},
    {VAL_UNSIGNED_SHORT_INTEGER, "unsigned-short"},
    {VAL_FLOAT, "float"},
    {VAL_DOUBLE, "double"},
    {VAL_STRING, "string"},
};

// quoted tells a quoted text from a bare word, so a number written in quotes is refused where a
// number is wanted, and an empty quoted text still counts as a token.
struct Token {
    std::string text;
    bool quoted = false;
};

// Thrown by every check. parsePanelFile catches it and prefixes the file name and parser.line, so
// a step that reports an error against an earlier statement first moves line there.
struct Failure {
    std::string message;
};

bool isNameChar(char c) {
    // The cast to unsigned char keeps std::isalnum defined for bytes above 127.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

// An empty word is not a name, but a leading digit is allowed, so "3a" passes.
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
        // Blanks are skipped, and '\r' counts as one, so a file with CRLF line ends splits the
        // same as one with LF.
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
                // Only three escapes exist: \n, \" and \\. For example "a\"b" gives a"b, and
                // "a\tb" is refused.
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
            // A bare word stops at a blank, a quote or a '#'. So abc"x" gives two tokens, abc and
            // the quoted x, and 12#c gives 12 alone.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' &&
                   line[i] != '"' && line[i] != '#') {
                t.text += line[i++];
            }
            out.push_back(std::move(t));
        }
    }
    return out;
}

// Converts the whole token or fails. Text starting with 0x goes through strtoull in base 16, and
// anything else through strtod. For example 0x1F gives 31, 2.5e1 gives 25, and 12abc fails because
// end stops before the string's end.
double toNumber(const Token& t, const char* what) {
    if (t.quoted || t.text.empty()) {
        throw Failure{std::string(what) + " must be a number, not \"" + t.text + "\""};
    }
    const char* begin = t.text.c_str();
    char* end = nullptr;
    // errno is cleared so that an ERANGE seen afterwards comes from this call alone.
    errno = 0;
    double v;
    // "0x" alone has length 2, so it goes to strtod, which stops at the x; the check that the
    // whole token was consumed then rejects it.
    bool hex = t.text.size() > 2 && t.text[0] == '0' && (t.text[1] == 'x' || t.text[1] == 'X');
    if (hex) {
        v = static_cast<double>(std::strtoull(begin, &end, 16));
    } else {
        v = std::strtod(begin, &end);
    }
    // Overflow and non-finite results, such as inf or nan, are refused as well as text that was
    // only partly read.
    if (end == begin || *end != '\0' || errno == ERANGE || !std::isfinite(v)) {
        throw Failure{std::string(what) + " must be a number, not " + t.text};
    }
    return v;
}

int toInt(const Token& t, const char* what) {
    // Goes through toNumber, so 0x10 gives 16 and 1e3 gives 1000. 2.5 or 3000000000 are refused by
    // the whole-number and 32-bit bounds checks.
    double v = toNumber(t, what);
    if (v != std::floor(v) || v < -2147483648.0 || v > 2147483647.0) {
        throw Failure{std::string(what) + " must be a whole number, not " + t.text};
    }
    return static_cast<int>(v);
}

std::string toText(const Token& t, const char* what) {
    // A bare word is refused even when it would read as text; only a quoted token is accepted.
    if (!t.quoted) {
        throw Failure{std::string(what) + " must be a text in double quotes, not " + t.text};
    }
    return t.text;
}

bool numericKind(int style) {
    return detail::valueIs(style, detail::ValueKind::Number);
}

bool onOffKind(int style) {
    return detail::valueIs(style, detail::ValueKind::OnOff);
}

bool textKind(int style) {
    return detail::valueIs(style, detail::ValueKind::Text);
}

bool valueless(int style) {
    return detail::valueIs(style, detail::ValueKind::None);
}

int defaultType(int style) {
    const detail::ControlKind* kind = detail::controlKind(style);
    // A style with no kind entry falls back to VAL_INTEGER.
    return kind != nullptr ? kind->dataType : VAL_INTEGER;
}

// Refuses a value outside the type's bounds and, for a whole-number type, any fraction; for
// example 2.5 fails for VAL_INTEGER.
void checkFitsType(double v, int type, const char* what) {
    if (v < detail::typeMin(type) || v > detail::typeMax(type) ||
        (detail::isWholeType(type) && v != std::floor(v))) {
        throw Failure{std::string(what) + " does not fit the control's data type"};
    }
}

// The parser is a small state machine. ctx_ says which block the following lines belong to, and
// controlOpen_ says whether the last control still takes properties. Each begin step first closes
// the open control (and the panel where that applies), so a block's completeness checks run as
// soon as another block starts.
class Parser {
public:
    explicit Parser(const std::string& fileName) { file_.fileName = fileName; }

    // Block keywords are matched first, everywhere. "item" is a menu item only inside a menu with
    // no open control; inside a control it goes to controlProperty as a ring item. Any other
    // keyword goes to the panel when no control is open, and to the control otherwise.
    void statement(const std::vector<Token>& t) {
        // t is never empty, because parsePanelFile skips lines that yield no tokens.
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
        // Closes the last open control and then the panel, so their checks run on the last block
        // too; a file that declared nothing is refused.
        finishControl();
        finishPanel(lastLine);
        if (file_.panels.empty() && !file_.menuBar) {
            throw Failure{"the file holds no panel and no menu bar"};
        }
        return std::move(file_);
    }

    // The 1-based line being read, which parsePanelFile advances before each line. The finish
    // steps move it back to the offending block's line before throwing, and it is the number the
    // error reports.
    int line = 0;

private:
    enum class Context { None, Panel, MenuBar, Menu };
    Context ctx_ = Context::None;
    bool controlOpen_ = false;
    bool controlHasRect_ = false;
    // Set by title and size; finishPanel refuses a panel that lacks either.
    bool panelHasTitle_ = false, panelHasSize_ = false;
    // controlNames_ covers one panel and is cleared at each panel. menuNames_ covers the menu bar
    // and is shared by menus and items.
    std::set<std::string> controlNames_, menuNames_;
    PanelFile file_;

    bool inControl() const { return controlOpen_; }
    // Both accessors assume an element was pushed. Only routes that follow beginPanel or
    // beginControl call them.
    PanelFilePanel& panel() { return file_.panels.back(); }
    PanelFileControl& control() { return panel().controls.back(); }

    // n counts the arguments after the keyword. For example "size 10" with n = 2 reports "takes 2
    // arguments, found 1".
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
        // Closing the earlier blocks first reports a missing title or rect there before anything
        // about this line.
        finishControl();
        finishPanel(line);
        arity(t, 1);
        // A third "panel" statement is refused.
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

    // Does nothing outside panel context, for instance after a menubar. line moves to the panel
    // statement so the error points there.
    void finishPanel(int atLine) {
        if (ctx_ != Context::Panel) {
            return;
        }
        if (!panelHasTitle_ || !panelHasSize_) {
            line = panel().line;
            throw Failure{"panel " + panel().constantName + " needs a title and a size"};
        }
        // The close control is checked here rather than when it is read, so it may name a control
        // declared later in the panel.
        if (!panel().closeControl.empty() && controlNames_.count(panel().closeControl) == 0) {
            line = panel().line;
            throw Failure{"panel " + panel().constantName + " has no control " + panel().closeControl +
                          " for its close control"};
        }
        (void)atLine;
    }

    // A repeated keyword overwrites the earlier value. position has no range check, while size
    // requires at least 1 for each side.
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
        // Closing the previous control first runs its checks even if this statement then fails.
        finishControl();
        if (ctx_ != Context::Panel) {
            throw Failure{"a control must follow a panel"};
        }
        arity(t, 2);
        PanelFileControl c;
        c.line = line;
        c.constantName = name(t[1], "a control's constant name");
        // Names are unique within one panel only; the set is cleared at each new panel.
        if (!controlNames_.insert(c.constantName).second) {
            throw Failure{"the panel already has a control named " + c.constantName};
        }
        c.style = panelFileKindFromName(t[2].text);
        // A quoted kind is refused even when its text names a kind. A result of 0 marks an unknown
        // kind.
        if (t[2].quoted || c.style == 0) {
            throw Failure{"unknown control kind \"" + t[2].text + "\""};
        }
        // The kind's default type, which a later "type" line may replace.
        c.dataType = defaultType(c.style);
        panel().controls.push_back(std::move(c));
        controlOpen_ = true;
        controlHasRect_ = false;
    }

    // A control's property: its keyword, its number of arguments, the kinds it applies to (null:
    // every kind) and what it sets. Checked in that order: the count first, then the kind.
    struct ControlProperty {
        const char* keyword;
        size_t arguments;
        bool (*appliesTo)(int style);
        void (*apply)(Parser& parser, PanelFileControl& c, const std::vector<Token>& t);
    };

    void controlProperty(const std::vector<Token>& t) {
        // Built once, on first use. The lookup below is linear and the first matching keyword
        // wins.
        static const ControlProperty properties[] = {
            {"rect", 4, nullptr,
             [](Parser& parser, PanelFileControl& c, const std::vector<Token>& t) {
                 c.top = toInt(t[1], "the top");
                 c.left = toInt(t[2], "the left");
                 c.height = toInt(t[3], "the height");
                 c.width = toInt(t[4], "the width");
                 if (c.height < 1 || c.width < 1) {
                     throw Failure{"a control's height and width must be at least 1"};
                 }
                 // Needed because finishControl refuses a control without a rect.
                 parser.controlHasRect_ = true;
             }},
            {"label", 1,
             [](int style) {
                 // Text messages, placeholders and frames take no label.
                 return style != CTRL_TEXT_MSG && style != CTRL_PLACEHOLDER && style != CTRL_FRAME;
             },
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) {
                 c.label = toText(t[1], "the label");
             }},
            {"type", 1, [](int style) { return !valueless(style); }, setType},
            {"value", 1, [](int style) { return !valueless(style); },
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) {
                 // The value is read as text or as a number according to the data type at this
                 // point, which is why "type" must come earlier. Its range is checked only when
                 // the control closes, so "range" may come after "value".
                 if (c.dataType == VAL_STRING) {
                     c.text = toText(t[1], "the value");
                 } else {
                     c.number = toNumber(t[1], "the value");
                 }
             }},
            {"range", 2, numericKind,
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) {
                 c.min = toNumber(t[1], "the minimum");
                 c.max = toNumber(t[2], "the maximum");
                 // Equal bounds are allowed. Both bounds are checked against the current data
                 // type, and setType refuses a change once min is set.
                 if (*c.min > *c.max) {
                     throw Failure{"the minimum is above the maximum"};
                 }
                 checkFitsType(*c.min, c.dataType, "the minimum");
                 checkFitsType(*c.max, c.dataType, "the maximum");
             }},
            {"step", 1, numericKind,
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) {
                 c.step = toNumber(t[1], "the step");
                 if (*c.step <= 0) {
                     throw Failure{"the step must be above 0"};
                 }
             }},
            {"precision", 1, numericKind,
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) {
                 c.precision = toInt(t[1], "the precision");
                 // For example 16 or -1 is refused.
                 if (*c.precision < 0 || *c.precision > 15) {
                     throw Failure{"the precision must lie in 0..15"};
                 }
             }},
            {"text-size", 1, nullptr,
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) {
                 c.textSize = toInt(t[1], "the text size");
                 if (*c.textSize < 6 || *c.textSize > 72) {
                     throw Failure{"the text size must lie in 6..72"};
                 }
             }},
            {"on-text", 1, hasOnOffTexts,
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) {
                 c.onText = toText(t[1], "the text");
             }},
            {"off-text", 1, hasOnOffTexts,
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) {
                 c.offText = toText(t[1], "the text");
             }},
            {"item", 2, [](int style) { return style == CTRL_RING; },
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) {
                 // An item's value is read by the current data type, and a numeric value must fit
                 // it. Duplicate items are allowed.
                 ListItem item;
                 item.label = toText(t[1], "the item's label");
                 if (c.dataType == VAL_STRING) {
                     item.text = toText(t[2], "the item's value");
                 } else {
                     item.number = toNumber(t[2], "the item's value");
                     checkFitsType(item.number, c.dataType, "the item's value");
                 }
                 c.items.push_back(std::move(item));
             }},
            {"x-range", 2, isGraph,
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) { axisRange(t, c.xMin, c.xMax); }},
            {"y-range", 2, isGraph,
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) { axisRange(t, c.yMin, c.yMax); }},
            {"x-autoscale", 0, isGraph,
             [](Parser&, PanelFileControl& c, const std::vector<Token>&) { c.xAutoscale = true; }},
            {"y-autoscale", 0, isGraph,
             [](Parser&, PanelFileControl& c, const std::vector<Token>&) { c.yAutoscale = true; }},
            {"callback", 1, nullptr,
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) {
                 // Only the name is stored here; it is not looked up during parsing.
                 c.callback = name(t[1], "a callback name");
             }},
            {"shortcut-key", 1, [](int style) { return style == CTRL_COMMAND_BUTTON; },
             [](Parser&, PanelFileControl& c, const std::vector<Token>& t) {
                 // The key must be the bare word enter or esc.
                 if (t[1].quoted || (t[1].text != "enter" && t[1].text != "esc")) {
                     throw Failure{"a shortcut key is enter or esc, not " + t[1].text};
                 }
                 c.shortcutKey = t[1].text == "enter" ? VAL_ENTER_VKEY : VAL_ESC_VKEY;
             }},
            {"hidden", 0, nullptr,
             [](Parser&, PanelFileControl& c, const std::vector<Token>&) { c.hidden = true; }},
            {"dimmed", 0, nullptr,
             [](Parser&, PanelFileControl& c, const std::vector<Token>&) { c.dimmed = true; }},
        };
        const std::string& kw = t[0].text;
        PanelFileControl& c = control();
        for (const ControlProperty& p : properties) {
            if (kw != p.keyword) {
                continue;
            }
            // The argument count is checked before applicability, so a wrong count is reported
            // even for a property the kind does not take.
            arity(t, p.arguments);
            if (p.appliesTo != nullptr && !p.appliesTo(c.style)) {
                throw Failure{"\"" + kw + "\" does not apply to a " + panelFileKindName(c.style)};
            }
            p.apply(*this, c, t);
            return;
        }
        throw Failure{"unknown control property \"" + kw + "\""};
    }

    static bool hasOnOffTexts(int style) {
        return style == CTRL_TOGGLE_BUTTON || style == CTRL_BINARY_SWITCH;
    }
    static bool isGraph(int style) { return style == CTRL_GRAPH; }

    // Accepts only a bare word that matches the types table.
    static void setType(Parser&, PanelFileControl& c, const std::vector<Token>& t) {
        int type = 0;
        for (auto& tn : types) {
            if (t[1].text == tn.name && !t[1].quoted) {
                type = tn.type;
            }
        }
        if (type == 0) {
            throw Failure{"unknown data type \"" + t[1].text + "\""};
        }
        // A text kind needs "string" and any other kind needs a numeric type. A ring may hold
        // either.
        if (textKind(c.style) != (type == VAL_STRING) && c.style != CTRL_RING) {
            throw Failure{std::string("a ") + panelFileKindName(c.style) + " cannot hold " + t[1].text};
        }
        // Refused once a value, range or item exists, since those were already read under the old
        // type.
        if (c.number || c.text || !c.items.empty() || c.min) {
            throw Failure{"\"type\" must come before the value, range and items"};
        }
        c.dataType = type;
    }

    static void axisRange(const std::vector<Token>& t, std::optional<double>& min,
                          std::optional<double>& max) {
        const double lo = toNumber(t[1], "the minimum"), hi = toNumber(t[2], "the maximum");
        // Unlike "range", equal bounds are refused here.
        if (lo >= hi) {
            throw Failure{"an axis range needs its minimum below its maximum"};
        }
        min = lo;
        max = hi;
    }

    // Runs the checks that need the whole control. controlOpen_ is cleared first, so a thrown
    // error leaves no open control. line moves to the control statement for any error and is
    // restored at the end.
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
                // Missing bounds default to the type's bounds. For example, with range 0 10, a
                // value of 12 fails with the error at the control's own line.
                double lo = c.min.value_or(detail::typeMin(c.dataType)),
                       hi = c.max.value_or(detail::typeMax(c.dataType));
                if (*c.number < lo || *c.number > hi) {
                    throw Failure{"the value of " + c.constantName + " lies outside its range"};
                }
            }
            checkFitsType(*c.number, c.dataType, "the value");
            // An on/off kind takes only 0 or 1.
            if (onOffKind(c.style) && *c.number != 0 && *c.number != 1) {
                throw Failure{"the value of " + c.constantName + " must be 0 or 1"};
            }
        }
        // A ring's value must equal some item's value, compared as a number for a numeric type and
        // as text otherwise. The check runs only when a value was given.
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
        // Closing the panel here runs the last panel's checks. After this, control and panel
        // properties no longer apply, because ctx_ leaves Panel.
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

    // Allowed after a menubar or another menu, so several menus follow one menubar.
    void beginMenu(const std::vector<Token>& t) {
        finishControl();
        if (ctx_ != Context::MenuBar && ctx_ != Context::Menu) {
            throw Failure{"a menu must follow a menubar"};
        }
        arity(t, 2);
        PanelFileMenu m;
        m.constantName = name(t[1], "a menu's constant name");
        m.text = toText(t[2], "the menu's text");
        // Menus and items share one set of names across the menu bar.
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
        // statement sends "item" here only in Menu context, which beginMenu sets after pushing a
        // menu, so menus is not empty.
        file_.menuBar->menus.back().items.push_back(std::move(item));
    }
};

} // namespace

const char* panelFileKindName(int style) {
    const detail::ControlKind* kind = detail::controlKind(style);
    // Falls back to "control" for a style with no kind entry.
    return kind != nullptr ? kind->fileName : "control";
}

int panelFileKindFromName(std::string_view word) {
    const detail::ControlKind* kind = detail::controlKindNamed(word);
    // 0 means the word names no kind.
    return kind != nullptr ? kind->style : 0;
}

PanelFileParse parsePanelFile(std::string_view text, const std::string& fileName) {
    PanelFileParse result;
    Parser parser(fileName);
    size_t pos = 0;
    try {
        // Using <= reads a last line that has no newline; text ending in '\n' yields one final
        // empty line, which does no harm. Empty text gives one empty line, and finish then refuses
        // it.
        while (pos <= text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) {
                end = text.size();
            }
            // The line is counted before it is read, so an error names the 1-based line it came
            // from.
            ++parser.line;
            std::string_view lineText = text.substr(pos, end - pos);
            // A NUL byte is refused before tokenizing.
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
        // A failure leaves result.file empty and sets errorLine and an error of the form
        // "name:line: message".
        result.errorLine = parser.line;
        result.error = fileName + ":" + std::to_string(parser.line) + ": " + f.message;
    }
    return result;
}

} // namespace cvi
