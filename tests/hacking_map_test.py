#!/usr/bin/env python3
"""Checks the references of HACKING.md's map of the code.

Usage: hacking_map_test.py SOURCE_DIR    checks SOURCE_DIR/HACKING.md
       hacking_map_test.py --self-test   checks the checker on a small tree of its own

Two kinds of reference are checked:
- every row of a table whose header has a "file" and a "function" column: the file cell holds one
  `path/file.ext` and the function cell one `Name` (`Class::name`, `namespace::name` and
  `Class::~Class` too). The file must exist and define the name: a line that starts a function's
  definition, or declares a variable by that name. A call of the name does not count, so a function
  that moved to another file is found even where the old file still calls it;
- every `path` in backticks that starts with one of the source folders (a word of a command too):
  the file or folder must exist.

Each broken reference is printed as one line; the exit status is 1 when there is any.
"""

import os
import re
import sys
import tempfile

SOURCE_FOLDERS = ("lightcontrol", "serialtest", "platform", "tools", "tests", "bench", "scripts", ".ci")

# Words that may stand before a name at the start of a statement that is not a definition.
STATEMENT_WORDS = {"return", "else", "case", "throw", "new", "delete", "goto", "co_return", "co_yield", "do"}

TYPE_LEAD = re.compile(r"[\w\s:<>,*&]*")


def split_row(line):
    cells = line.strip().strip("|").split("|")
    return [c.strip() for c in cells]


def backticked(cell):
    return re.findall(r"`([^`]+)`", cell)


def table_references(lines):
    """(line number, file, name) for every row of the file/function tables; a row without exactly
    one file and one name gives None for what it lacks."""
    refs = []
    i = 0
    while i + 1 < len(lines):
        header, rule = lines[i], lines[i + 1]
        if not (header.lstrip().startswith("|") and re.match(r"^\s*\|[\s:|-]+\|\s*$", rule)):
            i += 1
            continue
        columns = [c.lower() for c in split_row(header)]
        i += 2
        if "file" not in columns or "function" not in columns:
            continue
        fcol, ncol = columns.index("file"), columns.index("function")
        while i < len(lines) and lines[i].lstrip().startswith("|"):
            cells = split_row(lines[i])
            files = backticked(cells[fcol]) if fcol < len(cells) else []
            names = backticked(cells[ncol]) if ncol < len(cells) else []
            refs.append((i + 1, files[0] if len(files) == 1 else None, names[0] if len(names) == 1 else None))
            i += 1
    return refs


def path_references(lines):
    """(line number, path) for every path into a source folder that stands as a word of a code span
    (which may run over a line break)."""
    text = "\n".join(lines)
    refs = []
    for m in re.finditer(r"`([^`]+)`", text):
        for path in m.group(1).split():
            if path.split("/")[0] not in SOURCE_FOLDERS or "/" not in path:
                continue
            if re.search(r"[<>*]|\.\.\.", path):
                continue
            refs.append((text.count("\n", 0, m.start()) + 1, path))
    return refs


def is_type_lead(lead):
    """Whether lead, the text before a name on its line, can be a declaration's type and specifiers."""
    stripped = lead.strip()
    if not stripped or stripped.startswith(":") or not TYPE_LEAD.fullmatch(lead):
        return False
    return not (set(re.findall(r"\w+", stripped)) & STATEMENT_WORDS)


def defines(text, name):
    """Whether text defines name (see the module's description)."""
    parts = name.split("::")
    base, qualifier = parts[-1], parts[:-1]
    owner = qualifier[-1] if qualifier else None
    code = "\n".join(line.split("//")[0] for line in text.splitlines())
    pattern = re.compile(r"(?<![\w~])((?:\w+::)*)" + re.escape(base) + r"\s*(\(|=|\{|;|\[)")
    unqualified = False
    for m in pattern.finditer(code):
        lead = code[code.rfind("\n", 0, m.start()) + 1 : m.start()]
        written, after = m.group(1), m.group(2)
        if qualifier and written.split("::")[:-1][-len(qualifier) :] != qualifier and written:
            continue  # qualified with something else
        if after == "(":
            # A definition's parameter list is followed by its body; a call's or a declaration's
            # by the end of the statement.
            rest = re.search(r"[{;]", code[m.end() :])
            if rest is None or rest.group() != "{":
                continue
            constructor = base.startswith("~") or (owner == base and written)
            if not is_type_lead(lead) and not constructor:
                continue
        elif not is_type_lead(lead):
            continue
        if not qualifier or written:
            return True
        # Written unqualified: a member defined inside its class, a function inside its namespace.
        unqualified = True
    if unqualified:
        # The owner must be a class, struct or namespace of this file.
        return re.search(r"\b(class|struct|namespace)\s+(\w+::)*" + re.escape(owner) + r"\b", code) is not None
    return False


def check(root, document):
    problems = []
    with open(os.path.join(root, document), encoding="utf-8") as f:
        lines = f.read().splitlines()
    rows = table_references(lines)
    for number, path, name in rows:
        where = f"{document}:{number}"
        if path is None or name is None:
            problems.append(f"{where}: a row needs one `file` and one `function`")
            continue
        full = os.path.join(root, path)
        if not os.path.isfile(full):
            problems.append(f"{where}: {path}: no such file (for {name})")
            continue
        with open(full, encoding="utf-8", errors="replace") as f:
            if not defines(f.read(), name):
                problems.append(f"{where}: {path} does not define {name}")
    row_lines = {number for number, _, _ in rows}
    for number, path in path_references(lines):
        if number not in row_lines and not os.path.exists(os.path.join(root, path)):
            problems.append(f"{document}:{number}: {path}: no such file or folder")
    return problems


def self_test():
    files = {
        "lightcontrol/a.cpp": "\n".join([
            "namespace {",
            "void helper(int x) {",
            "}",
            "} // namespace",
            "int CVICALLBACK Spread(int panel, int control,",
            "                      int event) {",
            "    helper(1);",
            "    return Moved(2);",
            "}",
            "void Port::run() {",
            "    Moved(3);",
            "    ns::Moved(4,",
            "              5);",
            "}",
            "Port::Port() {}",
            "Port::~Port() {}",
            "class View {",
            "    void showValue() override { box->setValue(1); }",
            "};",
            "struct Ring Ring;",
            "int Declared(int x);",
            "int CVICALLBACK Forward(int panel,",
            "                        int control);",
        ]),
    }
    rows = [
        ("helper", True),                 # file-local function
        ("Spread", True),                 # signature over two lines
        ("Port::run", True),
        ("Port::Port", True),
        ("Port::~Port", True),
        ("View::showValue", True),        # defined inside its class
        ("Ring", True),                   # a variable
        ("Moved", False),                 # only called, also as ns::Moved over two lines
        ("Declared", False),              # only declared
        ("Forward", False),               # only declared, over two lines
        ("Other::showValue", False),      # no such class here
        ("Port::helper", False),          # defined, but not as Port's
    ]
    doc = ["# Map", "", "| hop | file | function |", "|---|---|---|"]
    doc += [f"| {i} | `lightcontrol/a.cpp` | `{n}` |" for i, (n, _) in enumerate(rows, 1)]
    doc += ["| x | `lightcontrol/gone.cpp` | `helper` |", "| y | `lightcontrol/a.cpp` | |", "",
            "Run `scripts/none.sh --help`; `lightcontrol/a.cpp` and `lightcontrol/` exist, `build/x` is no source;",
            "a span over a line break: `python3", "tests/none.py .`."]
    with tempfile.TemporaryDirectory() as root:
        for path, text in files.items():
            os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(root, path), "w", encoding="utf-8") as f:
                f.write(text + "\n")
        with open(os.path.join(root, "MAP.md"), "w", encoding="utf-8") as f:
            f.write("\n".join(doc) + "\n")
        got = check(root, "MAP.md")
    first = 5
    expected = [f"MAP.md:{first + i}: lightcontrol/a.cpp does not define {n}"
                for i, (n, ok) in enumerate(rows) if not ok]
    expected += [f"MAP.md:{first + len(rows)}: lightcontrol/gone.cpp: no such file (for helper)",
                 f"MAP.md:{first + len(rows) + 1}: a row needs one `file` and one `function`",
                 f"MAP.md:{first + len(rows) + 3}: scripts/none.sh: no such file or folder",
                 f"MAP.md:{first + len(rows) + 4}: tests/none.py: no such file or folder"]
    if got != expected:
        print("the checker found:", *got, "where it should find:", *expected, sep="\n  ")
        return 1
    return 0


def main(argv):
    if argv[1:] == ["--self-test"]:
        return self_test()
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    problems = check(argv[1], "HACKING.md")
    for p in problems:
        print(p)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
