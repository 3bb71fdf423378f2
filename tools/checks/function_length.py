#!/usr/bin/env python3
"""Fails when a function in a .cpp file under src/ runs past 80 lines.

A function's length counts the lines from its opening brace to its closing one; a lambda inside it is
part of it. A function that does more than one thing is split instead; one that is a single table or
a single switch from one value to another may stay long if tools/checks/function_length_allow.txt
names it (path, then the function's name) under a comment line with its reason. An entry that no
longer matches a function over the limit fails too, so the list stays true.

The scan reads braces, not C++: comments, string and character literals and preprocessor lines are
blanked first, then each brace at namespace or class level is told apart by what comes before it
(a parameter list: a function; `namespace`, `class`, `struct`, `enum`, `extern`: a scope to enter;
anything else: a value).
"""
import pathlib
import re
import sys

LIMIT = 80
ALLOW_FILE = pathlib.Path(__file__).with_name("function_length_allow.txt")

# Blanked before braces are read. Raw strings come before plain ones, and numbers are read whole so
# that a digit separator (1'000) does not open a character literal.
NOT_CODE = re.compile(r"""
    ^[ \t]*\#(?:\\\n|[^\n])*                                    # preprocessor line, continued or not
  | //[^\n]*                                                    # line comment
  | /\*.*?\*/                                                   # block comment
  | \b(?:u8|u|U|L)?R"(?P<delim>[^()\\\s]{0,16})\(.*?\)(?P=delim)"   # raw string
  | (?:\b(?:u8|u|U|L))?"(?:\\.|[^"\\\n])*"                     # string
  | (?:\b(?:u8|u|U|L))?'(?:\\.|[^'\\\n])+'                     # character
  | (?P<word>\b[A-Za-z_]\w*|\.?\b\d(?:[\w.']|[eEpP][+-])*)      # name or number, kept
""", re.S | re.M | re.X)
TEMPLATE_PREFIX = re.compile(r"^\s*(?:template\s*<[^{};]*?>\s*|\[\[[^\]]*\]\]\s*)+")
QUALIFIERS = r"(?:\s*(?:const|volatile|noexcept|override|final|mutable|try|&&|&))*"
FUNCTION_HEAD = re.compile(r"\)" + QUALIFIERS + r"\s*(?:->[^;{}]*)?$")
INIT_LIST = re.compile(r"\)" + QUALIFIERS + r"\s*:(?!:)")
SCOPE_HEAD = re.compile(r"^(?:inline\s+)?(?:namespace|extern|class|struct|union|enum)\b")
OPERATOR_NAME = re.compile(r"((?:\w+::)*operator\s*(?:\(\)|[^\s(]+))\s*\(")
NAME_BEFORE_PARAMETERS = re.compile(r"([\w:~]+)\s*\($")
LAMBDA_NAME = re.compile(r"(\w+)\s*=\s*\[")
BRACE = re.compile(r"[{}]")
BRACE_OR_END = re.compile(r"[{};]")


def blank(text: str) -> str:
    """`text` with everything but code replaced by spaces, lines kept where they were."""
    def spaces(match: re.Match) -> str:
        return match.group() if match.group("word") else re.sub(r"[^\n]", " ", match.group())
    return NOT_CODE.sub(spaces, text)


def closing_brace(code: str, opening: int) -> int | None:
    depth = 0
    for match in BRACE.finditer(code, opening):
        depth += 1 if match.group() == "{" else -1
        if depth == 0:
            return match.start()
    return None


def function_name(head: str) -> str:
    head = TEMPLATE_PREFIX.sub("", head)
    operator = OPERATOR_NAME.search(head)
    if operator:
        return re.sub(r"\s+", "", operator.group(1))
    # The first bracket outside template arguments opens the parameter list.
    angle = 0
    for index, char in enumerate(head):
        angle += {"<": 1, ">": -1}.get(char, 0)
        if char == "(" and angle <= 0:
            name = NAME_BEFORE_PARAMETERS.search(head[: index + 1])
            if name:
                return name.group(1)
            break
    lambda_name = LAMBDA_NAME.search(head)
    return lambda_name.group(1) if lambda_name else "(unnamed)"


def head_kind(head: str) -> str:
    """What a brace at namespace or class level opens: "function", "scope" or "value"."""
    head = TEMPLATE_PREFIX.sub("", head).strip()
    if INIT_LIST.search(head):
        # A constructor: braces of its member initialisers follow a name, its body a ")" or "}".
        return "function" if head.endswith((")", "}")) else "value"
    if "(" in head and FUNCTION_HEAD.search(head):
        return "function"
    return "scope" if SCOPE_HEAD.match(head) else "value"


def functions(text: str) -> list[tuple[str, int, int]] | None:
    """(name, first line, number of lines) of each function body; None when the braces do not pair."""
    code = blank(text)
    found = []
    head_start = position = 0
    depth = 0
    while match := BRACE_OR_END.search(code, position):
        position = match.end()
        if match.group() == ";":
            head_start = position
        elif match.group() == "}":
            depth -= 1
            head_start = position
        else:
            head = code[head_start : match.start()]
            kind = head_kind(head)
            if kind == "scope":
                depth += 1
                head_start = position
                continue
            end = closing_brace(code, match.start())
            if end is None:
                return None
            if kind == "function":
                first = code.count("\n", 0, match.start()) + 1
                last = code.count("\n", 0, end) + 1
                found.append((function_name(head), first, last - first + 1))
                head_start = end + 1
            # A value's braces belong to the statement, which its ";" ends.
            position = end + 1
    return found if depth == 0 else None


def read_allow(path: pathlib.Path) -> tuple[list[tuple[str, str]], list[str]]:
    """The entries (path, name), and faults for entries without a reason above them."""
    entries, faults = [], []
    reason = False
    for number, line in enumerate(path.read_text(encoding="utf-8").splitlines() if path.exists() else [], 1):
        line = line.strip()
        if not line:
            reason = False
        elif line.startswith("#"):
            reason = True
        else:
            where, _, name = line.partition(": ")
            entries.append((where.strip(), name.strip()))
            if not reason:
                faults.append(f"{path.name}:{number}: {line}: no reason above it")
    return entries, faults


def check(src: pathlib.Path, allow_file: pathlib.Path) -> list[str]:
    allow, faults = read_allow(allow_file)
    used = set()
    for path in sorted(src.rglob("*.cpp")):
        relative = path.relative_to(src).as_posix()
        found = functions(path.read_text(encoding="utf-8", errors="replace"))
        if found is None:
            faults.append(f"{relative}: braces do not pair; the scan cannot read it")
            continue
        for name, line, length in found:
            if length <= LIMIT:
                continue
            if (relative, name) in allow:
                used.add((relative, name))
                continue
            faults.append(f"{relative}:{line}: {name} is {length} lines long (over {LIMIT}): split it, or name it in "
                          f"{allow_file.name} with its reason if it is one table or one switch")
    for where, name in allow:
        if (where, name) not in used:
            faults.append(f"{allow_file.name}: {where}: {name}: matches no function over {LIMIT} lines (remove it)")
    return faults


def main() -> int:
    """`function_length.py [SRC [ALLOW]]`."""
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = check(src, pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else ALLOW_FILE)
    for fault in faults:
        print(fault)
    if faults:
        print(f"function length: {len(faults)} fault(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
