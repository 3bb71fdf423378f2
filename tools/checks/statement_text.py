#!/usr/bin/env python3
"""Fails when statement text is read by hand outside the dialects' lexers.

Each dialect has one reader of its statements (database/model/statement_tokens.cpp and the lexer of
each dialect); everything else asks the tokens. A raw reading is a text search for a statement
keyword, a Flux pipe or a comment marker (`find("SELECT"`, `starts_with("drop "`, `find("|>")`,
`starts_with("--")`), or a regular expression over a statement. A line that must do so anyway is
named in tools/checks/statement_text_allow.txt (path, then a piece of the line), with its reason; an
entry that no longer matches a line fails too, so the list stays true.
"""
import pathlib
import re
import sys

LEXER_FILES = {
    "database/model/statement_tokens.cpp",
    "database/model/statement_lexer.hpp",
    "database/influxdb/influxql.cpp",
    "database/influxdb/flux.cpp",
    "database/influxdb/sql.cpp",
    "database/iotdb/iotdb_sql.cpp",
}
KEYWORDS = (
    "SELECT SHOW DROP DELETE INSERT CREATE ALTER GRANT REVOKE FROM WHERE GROUP ORDER INTO LIMIT SLIMIT OFFSET "
    "UPDATE EXPLAIN COUNT LIST DESCRIBE DESC WITH SET USE FILL KILL ON BY TIME"
).split()
_KW = "|".join(KEYWORDS)
# An upper-case keyword as a whole word, or a keyword in any case that a blank or a bracket follows
# (lower-case words alone are too often names of settings and JSON keys).
_LITERAL = (rf'"\s*(?:(?:{_KW})\b[^"]*|(?i:(?:{_KW}))[ (][^"]*)"'
            r'|"[^"]*\|>[^"]*"|"\s*(?:--|/\*|\*/)[^"]*"')
SEARCH = re.compile(r"\b(?:find|rfind|starts_with|ends_with|contains|find_first_of|find_last_of)\s*\(\s*(?:"
                    + _LITERAL + ")")
# The same searches written as helpers that take the text first: contains(upper, "FROM(").
HELPER_SEARCH = re.compile(r"\b(?:find|search|contains|starts_with|ends_with)\s*\(\s*[\w.\->*]+\s*,\s*(?:"
                           + _LITERAL + ")")
STATEMENT_NAME = r"\w*(?:statement|query|sql|flux|influxql|command)\w*"
REGEX_OVER_STATEMENT = re.compile(rf"regex_(?:search|match|replace)\s*\(\s*\*?{STATEMENT_NAME}\b", re.I)
REGEX_OF_KEYWORD = re.compile(rf"\bregex\b.*(?:\"[^\"]*\b(?:{_KW})\b|\"[^\"]*\|>)")
ALLOW_FILE = pathlib.Path(__file__).with_name("statement_text_allow.txt")


def read_allow(path: pathlib.Path) -> list[tuple[str, str]]:
    entries = []
    if not path.exists():
        return entries
    for line in path.read_text(encoding="utf-8").splitlines():
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        where, _, piece = line.partition(": ")
        entries.append((where.strip(), piece.strip()))
    return entries


def check(src: pathlib.Path, allow: list[tuple[str, str]]) -> list[str]:
    faults = []
    used = set()
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h"}:
            continue
        relative = path.relative_to(src).as_posix()
        if relative in LEXER_FILES:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            code = line.split("//", 1)[0] if not re.search(r'"[^"]*//', line) else line
            readings = (SEARCH, HELPER_SEARCH, REGEX_OVER_STATEMENT, REGEX_OF_KEYWORD)
            if not any(reading.search(code) for reading in readings):
                continue
            allowed = [index for index, (where, piece) in enumerate(allow) if where == relative and piece in line]
            if allowed:
                used.update(allowed)
                continue
            faults.append(f"{relative}:{number}: reads statement text by hand: {line.strip()}")
    return faults + stale_entries(allow, used, ALLOW_FILE.name)


def stale_entries(allow: list[tuple[str, str]], used: set[int], name: str) -> list[str]:
    """The allow-list's entries no line matched."""
    return [f"{name}: {where}: {piece}: matches no line (remove it)"
            for index, (where, piece) in enumerate(allow) if index not in used]


def run_check(check, allow_file: pathlib.Path, summary: str) -> int:
    """A check's command line: `check.py [SRC [ALLOW]]`; `summary` takes the count of faults."""
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    allow = read_allow(pathlib.Path(sys.argv[2]) if len(sys.argv) > 2 else allow_file)
    faults = check(src, allow)
    for fault in faults:
        print(fault)
    if faults:
        print(summary.format(count=len(faults)))
        return 1
    return 0


def main() -> int:
    return run_check(check, ALLOW_FILE, "statement text: {count} raw reading(s) outside the lexers; ask the tokens instead")


if __name__ == "__main__":
    sys.exit(main())
