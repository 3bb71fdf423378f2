#!/usr/bin/env python3
"""Fails when a source file includes a header from a higher floor.

Floors, from the ground up: utils/ipc/config/app_context (1), database (2), services (3),
commands (4), app (5), shell and main.cpp (6). Kind folders under database/ (influxdb, iotdb, s3)
never include one another; database/model/ includes nothing of the database layer above it. Outside
database/ the kind folders are reached only through the facade (database/*.hpp) and the shared
records (database/model/), but for the program's one composition of a kind's shared service
(KIND_REGISTRATION); a file still waiting for that is named in KIND_INCLUDE_WAITING, and an
entry that no longer matches an include fails too. Every include names its header from src/: one
written relative ("../x.hpp", "./x.hpp") would hide which floor it reaches.

A kind is told apart only in its own folder and the registry: elsewhere a test of a kind's name
(`== "iotdb"`), of a `DbType::` or `DatabaseClientKind::` value, of an IoTDB path's "root." or of a kind's handle
(`.is_iotdb()`, `->object_storage()`) fails, unless tools/checks/kind_tests_allow.txt names the line
(path, then a piece of it) with its reason; an entry that no longer matches a line fails too.
"""
import pathlib
import re
import sys

FLOORS = {"utils": 1, "ipc": 1, "config": 1, "app_context": 1, "database": 2, "services": 3,
          "commands": 4, "app": 5, "shell": 6, "updater": 3}
KINDS = {"influxdb", "iotdb", "s3"}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
KIND_WORD = r'"(?:iotdb|influxdb[123]?|object-storage|s3)"'
KIND_TEST = re.compile(r'[=!]=\s*' + KIND_WORD + r'|' + KIND_WORD + r'\s*[=!]='
                       r'|(?:[=!]=|\bcase)\s*(?:utils::)?DbType::'
                       r'|(?:[=!]=|\bcase)\s*(?:(?:tessaline::)?database::)?DatabaseClientKind::'
                       r'|\b(?:DbType|DatabaseClientKind)::\w+\s*[=!]='
                       r'|\b(?:starts_with|find|rfind)\s*\(\s*"root\.'
                       r'|(?:\.|->)\s*(?:is_iotdb|object_storage)\s*\(\s*\)')
# Where kinds are told apart by design: the registry and the facade that forwards to the kinds.
KIND_PLACES = {"database/client_kinds.cpp", "database/client.cpp"}
KIND_ALLOW_FILE = pathlib.Path(__file__).with_name("kind_tests_allow.txt")

# The one place outside database/ that names a kind's concrete service: the program's set-up builds
# the object-store client manager once and hands it out as the registry interface.
KIND_REGISTRATION = {
    "app/setup.cpp": "builds the object-store client manager shared by the connection service and the commands",
}

# Files outside database/ that still include a kind folder, each until its move lands (none now:
# an entry that no longer matches an include fails, so the list cannot go stale).
KIND_INCLUDE_WAITING: dict[str, str] = {}


def area(relative: str):
    parts = relative.split("/")
    if parts[0] == "main.cpp":
        return 7, None
    floor = FLOORS.get(parts[0])
    sub = parts[1] if parts[0] == "database" and len(parts) > 2 else None
    return floor, sub


def check(src: pathlib.Path, waiting: dict[str, str] | None = None,
          registration: dict[str, str] | None = None) -> list[str]:
    waiting = KIND_INCLUDE_WAITING if waiting is None else waiting
    registration = KIND_REGISTRATION if registration is None else registration
    faults = []
    waited = set()
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h"}:
            continue
        relative = path.relative_to(src).as_posix()
        floor, sub = area(relative)
        if floor is None:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            target = match.group(1)
            if any(part in {".", ".."} for part in target.split("/")):
                faults.append(f"{relative}:{number}: includes {target} (written relative; name it from src/)")
                continue
            target_floor, target_sub = area(target)
            if target_floor is None or not (src / target).exists():
                continue
            where = f"{relative}:{number}: includes {target}"
            if target_floor > floor:
                faults.append(f"{where} (floor {target_floor} above floor {floor})")
            elif floor != 2 and target_sub in KINDS:
                if relative in registration:
                    continue
                if relative in waiting:
                    waited.add(relative)
                else:
                    faults.append(f"{where} (a kind folder outside the database layer: use the facade or database/model)")
            elif floor == 2 and target_floor == 2:
                if sub == "model" and target_sub != "model":
                    faults.append(f"{where} (database/model includes only records)")
                elif sub in KINDS and target_sub in KINDS and target_sub != sub:
                    faults.append(f"{where} (database kind folders never include one another)")
    # An entry of a file that is gone excuses nothing; one whose file no longer needs it fails.
    for stale in sorted(name for name in set(waiting) - waited if (src / name).exists()):
        faults.append(f"{stale}: waits for a kind-folder include it no longer has (remove it from KIND_INCLUDE_WAITING)")
    return faults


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


def kind_tests(src: pathlib.Path, allow: list[tuple[str, str]] | None = None) -> list[str]:
    allow = read_allow(KIND_ALLOW_FILE) if allow is None else allow
    faults = []
    used = set()
    for path in sorted(src.rglob("*")):
        if path.suffix not in {".cpp", ".hpp", ".h"}:
            continue
        relative = path.relative_to(src).as_posix()
        parts = relative.split("/")
        if relative in KIND_PLACES or (parts[0] == "database" and len(parts) > 2 and parts[1] in KINDS):
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            if not KIND_TEST.search(line):
                continue
            allowed = [entry for entry in allow if entry[0] == relative and entry[1] in line]
            if allowed:
                used.update(allowed)
                continue
            faults.append(f"{relative}:{number}: tells a kind apart outside its folder and the registry: {line.strip()}")
    for where, piece in allow:
        if (where, piece) not in used:
            faults.append(f"{where}: allowed kind test no longer found: {piece}")
    return faults


def main() -> int:
    src = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else "src")
    faults = check(src)
    # The repository's allow-list names the repository's lines; another tree is checked without it.
    in_repository = src.resolve() == (pathlib.Path(__file__).resolve().parents[2] / "src")
    faults += kind_tests(src, None if in_repository else [])
    for fault in faults:
        print(fault)
    if faults:
        print(f"floors: {len(faults)} fault(s)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
