#!/usr/bin/env python3
"""Fails when a success answer gets a reason or a note without its key.

The page words every reason inside a success answer (why a figure is missing, a note beside a
result) from its key and values, never from the back end's text. A statement that writes such a
text (`reasons["size"] = ...`, `item["reason"] = ...`, `{"reason", ...}`, `.size_reason = ...`,
`answer["message"] = ...`) must name its key in the same statement or the one after it
(`reason_keys[...]`, `"reasonKey"`, `keyed(...)`, `failed_reason(...)`). The helpers that take
the key with the text (`give`, `absent`) pass. A line that must write a text anyway is named in
tools/checks/reason_keys_allow.txt (path, then a piece of the line), with its reason; an entry
that no longer matches a line fails too, so the list stays true.
"""
import pathlib
import re
import sys

from statement_text import run_check, stale_entries

WRITES = [
    re.compile(r"\breasons?\s*\[[^\]]*\]\s*=(?!=)"),
    re.compile(r"\[\s*\"(?:reasons?|message|note|warning|hint)\"\s*\](?:\s*\[[^\]]*\])?\s*=(?!=)"),
    re.compile(r"\{\s*\"(?:reasons?|message|note|warning|hint)\"\s*,"),
    re.compile(r"(?:\b\w+_reason|\.reason)\s*=(?!=)"),
    re.compile(r"\breasons\s*\.\s*(?:emplace|insert|try_emplace|insert_or_assign)\s*\("),
]
# What is no text: an empty reason, or one cleared.
NO_TEXT = re.compile(r"=\s*(?:\{\s*\}|std::nullopt|\"\")\s*[,};)]")
KEY = re.compile(r"key|Key|failed_reason")
ALLOW_FILE = pathlib.Path(__file__).with_name("reason_keys_allow.txt")


def code_of(line: str) -> str:
    """The line without its // comment (a // inside a string stays)."""
    quoted = False
    for index, char in enumerate(line):
        if char == '"' and (index == 0 or line[index - 1] != "\\"):
            quoted = not quoted
        elif not quoted and line.startswith("//", index):
            return line[:index]
    return line


def statements(text: str) -> list[tuple[int, str, list[str]]]:
    """Each statement (up to its `;` or a block's brace) with its first line's number and its lines."""
    found, lines, start, raw = [], [], 0, []
    for number, line in enumerate(text.splitlines(), 1):
        code = code_of(line)
        if not lines:
            start = number
        lines.append(code)
        raw.append(line)
        if re.search(r"[;{}]\s*$", code) or not code.strip():
            found.append((start, "\n".join(lines), raw))
            lines, raw = [], []
    if lines:
        found.append((start, "\n".join(lines), raw))
    return found


def check(src: pathlib.Path, allow: list[tuple[str, str]]) -> list[str]:
    faults = []
    used = set()
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h"}:
            continue
        relative = path.relative_to(src).as_posix()
        parts = statements(path.read_text(encoding="utf-8", errors="replace"))
        for index, (number, code, raw) in enumerate(parts):
            writes = [writing for writing in WRITES if writing.search(code)]
            if not writes or (NO_TEXT.search(code) and not any(w.search(NO_TEXT.sub("", code)) for w in writes)):
                continue
            following = [parts[step][1] for step in range(index + 1, min(index + 3, len(parts))) if parts[step][1].strip()]
            if KEY.search(code) or (following and KEY.search(following[0])):
                continue
            allowed = [at for at, (where, piece) in enumerate(allow)
                       if where == relative and any(piece in line for line in raw)]
            if allowed:
                used.update(allowed)
                continue
            faults.append(f"{relative}:{number}: a reason without its key: {raw[0].strip()}")
    return faults + stale_entries(allow, used, ALLOW_FILE.name)


def main() -> int:
    return run_check(check, ALLOW_FILE,
                     "reason keys: {count} reason(s) in an answer without a key; give each its key beside the text")


if __name__ == "__main__":
    sys.exit(main())
