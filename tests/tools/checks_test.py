"""The repository checks catch what they are for: an upward include, statement text read by hand, a
reason in an answer without its key, a misformatted file."""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]


class FloorsCheckTest(unittest.TestCase):
    def run_on(self, files: dict[str, str]) -> subprocess.CompletedProcess:
        with tempfile.TemporaryDirectory() as folder:
            src = pathlib.Path(folder)
            for name, text in files.items():
                (src / name).parent.mkdir(parents=True, exist_ok=True)
                (src / name).write_text(text)
            return subprocess.run(["python3", str(ROOT / "tools/checks/floors.py"), str(src)],
                                  capture_output=True, text=True)

    def test_rows(self):
        rows = [
            ("downward include passes", {"services/a.hpp": '#include "utils/b.hpp"\n', "utils/b.hpp": ""}, 0, ""),
            ("upward include fails", {"utils/a.hpp": '#include "services/b.hpp"\n', "services/b.hpp": ""}, 1,
             "utils/a.hpp:1: includes services/b.hpp (floor 3 above floor 1)"),
            ("kind folders stay apart", {"database/iotdb/a.cpp": '#include "database/s3/b.hpp"\n',
                                         "database/s3/b.hpp": ""}, 1, "kind folders never include one another"),
            ("model includes records only", {"database/model/a.hpp": '#include "database/influxdb/b.hpp"\n',
                                             "database/influxdb/b.hpp": ""}, 1, "database/model includes only records"),
            ("facade sees every kind", {"database/client.cpp": '#include "database/s3/b.hpp"\n',
                                        "database/s3/b.hpp": ""}, 0, ""),
            ("a command reaches a kind through the facade", {"commands/a.cpp": '#include "database/client.hpp"\n',
                                                             "database/client.hpp": ""}, 0, ""),
            ("a command takes a shared record", {"commands/a.cpp": '#include "database/model/b.hpp"\n',
                                                 "database/model/b.hpp": ""}, 0, ""),
            ("a command including a kind folder fails", {"commands/a.cpp": '#include "database/iotdb/b.hpp"\n',
                                                         "database/iotdb/b.hpp": ""}, 1,
             "commands/a.cpp:1: includes database/iotdb/b.hpp (a kind folder outside the database layer"),
            ("a service including a kind folder fails", {"services/a.hpp": '#include "database/s3/b.hpp"\n',
                                                         "database/s3/b.hpp": ""}, 1, "services/a.hpp:1"),
            ("relative include fails", {"services/a.cpp": '#include "../utils/b.hpp"\n', "utils/b.hpp": ""}, 1,
             "services/a.cpp:1: includes ../utils/b.hpp (written relative; name it from src/)"),
            ("same-folder relative include fails", {"utils/a.cpp": '#include "./b.hpp"\n', "utils/b.hpp": ""}, 1,
             "utils/a.cpp:1: includes ./b.hpp (written relative"),
            ("a climb inside a rooted include fails", {"utils/a.hpp": '#include "utils/../services/b.hpp"\n',
                                                       "services/b.hpp": ""}, 1, "written relative"),
        ]
        for name, files, code, text in rows:
            with self.subTest(name):
                result = self.run_on(files)
                self.assertEqual(result.returncode, code, result.stdout)
                self.assertIn(text, result.stdout)

    def test_waiting_files(self):
        sys.path.insert(0, str(ROOT / "tools/checks"))
        try:
            import floors
        finally:
            sys.path.pop(0)
        rows = [
            ("a waiting file passes", {"commands/a.cpp": '#include "database/s3/b.hpp"\n'}, []),
            ("a waiting file without the include is stale", {"commands/a.cpp": "int x;\n"},
             ["commands/a.cpp: waits for a kind-folder include it no longer has"]),
            ("the registration point passes",
             {"commands/a.cpp": '#include "database/s3/b.hpp"\n', "app/setup.cpp": '#include "database/s3/b.hpp"\n'},
             []),
            ("any other file of the app floor fails",
             {"commands/a.cpp": '#include "database/s3/b.hpp"\n', "app/other.cpp": '#include "database/s3/b.hpp"\n'},
             ["app/other.cpp:1: includes database/s3/b.hpp (a kind folder outside the database layer"]),
        ]
        for name, files, expected in rows:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                src = pathlib.Path(folder)
                for path, text in {**files, "database/s3/b.hpp": ""}.items():
                    (src / path).parent.mkdir(parents=True, exist_ok=True)
                    (src / path).write_text(text)
                faults = floors.check(src, {"commands/a.cpp": "moves with the object-store commands"},
                                      {"app/setup.cpp": "builds the object store's shared service"})
                self.assertEqual(len(faults), len(expected), faults)
                for fault, text in zip(faults, expected):
                    self.assertIn(text, fault)

    def test_kind_tests(self):
        sys.path.insert(0, str(ROOT / "tools/checks"))
        try:
            import floors
        finally:
            sys.path.pop(0)
        allow = [("commands/iotdb/a.cpp", 'path.starts_with("root.")')]
        rows = [
            ("a kind string in a service fails", {"services/a.cpp": 'if (type == "iotdb") {}\n'},
             ['services/a.cpp:1: tells a kind apart outside its folder and the registry: if (type == "iotdb")']),
            ("a DbType test in a command fails", {"commands/a.cpp": "if (c.db_type == DbType::ObjectStorage) {}\n"},
             ["commands/a.cpp:1: tells a kind apart"]),
            ("a case on DbType fails", {"services/a.cpp": "  case utils::DbType::IoTDb:\n"}, ["services/a.cpp:1"]),
            ("a DatabaseClientKind comparison fails, either way round or through a switch",
             {"services/a.cpp": "bool b = kind_of_names(t, {n}) == DatabaseClientKind::IoTDB;\n",
              "services/b.cpp": "if (client.kind() != database::DatabaseClientKind::InfluxDB) {}\n",
              "commands/c.cpp": "    case tessaline::database::DatabaseClientKind::ObjectStorage:\n",
              "commands/d.cpp": "if (DatabaseClientKind::IoTDB == client.kind()) {}\n",
              "services/e.cpp": "if (utils::DbType::IoTDb != config.db_type) {}\n"},
             ["services/a.cpp:1", "services/b.cpp:1", "commands/c.cpp:1", "commands/d.cpp:1", "services/e.cpp:1"]),
            ("a DatabaseClientKind comparison in a kind folder or the registry passes",
             {"database/iotdb/a.cpp": "DatabaseClientKind kind() const { return DatabaseClientKind::IoTDB; }\n",
              "database/client_kinds.cpp": "if (registration.kind == DatabaseClientKind::InfluxDB) {}\n"}, []),
            ("naming a DatabaseClientKind value without comparing passes",
             {"database/client_kind.hpp": "enum class DatabaseClientKind : std::uint8_t { InfluxDB, IoTDB };\n",
              "services/a.cpp": "constexpr auto DEFAULT = database::DatabaseClientKind::InfluxDB;\n"}, []),
            ("a root prefix test fails", {"services/a.cpp": 'bool b = name.starts_with("root.");\n'},
             ["services/a.cpp:1"]),
            ("asking for a kind's handle fails", {"services/a.cpp": "if (client->object_storage()) {}\n",
                                                  "services/b.cpp": "if (run.client.is_iotdb()) {}\n"},
             ["services/a.cpp:1", "services/b.cpp:1"]),
            ("the kind's own folder and the registry pass",
             {"database/iotdb/a.cpp": 'if (name.starts_with("root.")) {}\n',
              "database/client_kinds.cpp": 'if (type == "iotdb") {}\n'}, []),
            ("a capability's declaration passes",
             {"database/client_kind.hpp": "virtual const ObjectStorageBackend* object_storage() const;\n",
              "utils/config.hpp": "DbType db_type = DbType::InfluxDb;\n"}, []),
            ("an allowed line passes", {"commands/iotdb/a.cpp": 'if (path.starts_with("root.")) {}\n'}, []),
            ("an allowed line that is gone is stale", {"commands/iotdb/a.cpp": "int x;\n"},
             ["commands/iotdb/a.cpp: allowed kind test no longer found"]),
        ]
        for name, files, expected in rows:
            with self.subTest(name), tempfile.TemporaryDirectory() as folder:
                src = pathlib.Path(folder)
                for path, text in files.items():
                    (src / path).parent.mkdir(parents=True, exist_ok=True)
                    (src / path).write_text(text)
                used = allow if any(path.startswith("commands/iotdb/") for path in files) else []
                faults = floors.kind_tests(src, used)
                self.assertEqual(len(faults), len(expected), faults)
                for text in expected:
                    self.assertTrue(any(text in fault for fault in faults), (text, faults))

    def test_repository_passes(self):
        result = subprocess.run(["python3", str(ROOT / "tools/checks/floors.py"), str(ROOT / "src")],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)


def run_allow_check(script: str, files: dict[str, str], allow: str) -> subprocess.CompletedProcess:
    """Runs a check that has an allow-list over a `src` of `files`, with `allow` as its list."""
    with tempfile.TemporaryDirectory() as folder:
        src = pathlib.Path(folder) / "src"
        for name, text in files.items():
            (src / name).parent.mkdir(parents=True, exist_ok=True)
            (src / name).write_text(text)
        allow_file = pathlib.Path(folder) / "allow.txt"
        allow_file.write_text(allow)
        return subprocess.run(["python3", str(ROOT / "tools/checks" / script), str(src), str(allow_file)],
                              capture_output=True, text=True)


class AllowListCheck:
    """A check with an allow-list: a table of fixtures, and the repository's own `src` passing."""
    script = ""

    def run_on(self, files: dict[str, str], allow: str = "") -> subprocess.CompletedProcess:
        return run_allow_check(self.script, files, allow)

    def check_rows(self, rows):
        for name, files, allow, code, text in rows:
            with self.subTest(name):
                result = self.run_on(files, allow)
                self.assertEqual(result.returncode, code, result.stdout)
                self.assertIn(text, result.stdout)

    def test_repository_passes(self):
        result = subprocess.run(["python3", str(ROOT / "tools/checks" / self.script), str(ROOT / "src")],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)


class StatementTextCheckTest(AllowListCheck, unittest.TestCase):
    script = "statement_text.py"

    def test_rows(self):
        rows = [
            ("keyword search fails", {"database/a.cpp": 'bool q = upper.find("SELECT") == 0;\n'}, "", 1,
             "database/a.cpp:1: reads statement text by hand"),
            ("keyword prefix fails", {"services/a.cpp": 'if (text.starts_with("DROP ")) {}\n'}, "", 1,
             "services/a.cpp:1"),
            ("lower-case keyword with a blank fails", {"commands/a.cpp": 'if (lower.find("group by time(") != npos)\n'},
             "", 1, "commands/a.cpp:1"),
            ("helper search fails", {"database/a.cpp": 'if (contains(upper, "FROM(")) return Flux;\n'}, "", 1,
             "database/a.cpp:1"),
            ("flux pipe fails", {"database/a.cpp": 'return text.find("|>") != npos;\n'}, "", 1, "database/a.cpp:1"),
            ("comment marker fails", {"database/iotdb/a.cpp": 'if (rest.starts_with("--")) skip();\n'}, "", 1,
             "database/iotdb/a.cpp:1"),
            ("regex over a statement fails", {"services/a.cpp": "std::regex_search(statement, match, pattern);\n"}, "",
             1, "services/a.cpp:1"),
            ("regex of a keyword fails", {"services/a.cpp": 'static const std::regex R("^\\\\s*SELECT", icase);\n'}, "",
             1, "services/a.cpp:1"),
            ("the lexers may", {"database/model/statement_tokens.cpp": 'if (rest.starts_with("--")) {}\n'}, "", 0, ""),
            ("tokens pass", {"services/a.cpp": 'if (token.is_word("SELECT")) {}\n'}, "", 0, ""),
            ("json keys pass", {"services/a.cpp": 'auto it = value.find("database");\nvalue.find("select");\n'}, "", 0,
             ""),
            ("an allowed line passes", {"services/a.cpp": 'if (text.find("SELECT") == 0) {}\n'},
             "# why\nservices/a.cpp: text.find(\"SELECT\")\n", 0, ""),
            ("a stale allowance fails", {"services/a.cpp": "int x;\n"}, "services/a.cpp: text.find(\"SELECT\")\n", 1,
             "matches no line"),
        ]
        self.check_rows(rows)


class ReasonKeysCheckTest(AllowListCheck, unittest.TestCase):
    script = "reason_keys.py"

    def test_rows(self):
        rows = [
            ("a figure's reason alone fails", {"commands/a.cpp": 'reasons["size"] = "服务器不报告";\n'}, "", 1,
             "commands/a.cpp:1: a reason without its key"),
            ("a nested reason alone fails", {"commands/a.cpp": 'report["reasons"]["total"] = "none";\n'}, "", 1,
             "commands/a.cpp:1"),
            ("a point's reason alone fails", {"commands/a.cpp": 'point["reason"] = "首个采样点";\n'}, "", 1,
             "commands/a.cpp:1"),
            ("a reason in an initializer fails", {"commands/a.cpp": 'return json{{"locks", x},\n  {"reason", "no"}};\n'},
             "", 1, "commands/a.cpp:1"),
            ("a record's reason member fails", {"database/a.cpp": "figures.size_reason = disk.reason;\n"}, "", 1,
             "database/a.cpp:1"),
            ("a note in an answer fails", {"commands/a.cpp": 'answer["message"] = "not read";\n'}, "", 1,
             "commands/a.cpp:1"),
            ("a reason with its key beside it passes",
             {"commands/a.cpp": 'point["reason"] = "首个采样点";\npoint["reasonKey"] = keyed("first_sample");\n'}, "",
             0, ""),
            ("a reason with its key in one statement passes",
             {"database/a.cpp": 'return {.bytes = std::nullopt, .reason = "x",\n        .reason_key = "k"};\n'}, "", 0,
             ""),
            ("a reason of a failure passes",
             {"commands/a.cpp": 'entry.give(f, e.render(), utils::failed_reason("k", e));\n'
                                'reasons[f] = e.render();\nkeys[f] = failed_reason("k", e);\n'}, "", 0, ""),
            ("a key two statements later fails",
             {"commands/a.cpp": 'reasons["a"] = "x";\nint n = 0;\nreason_keys["a"] = k;\n'}, "", 1,
             "commands/a.cpp:1"),
            ("an empty reason passes", {"database/a.cpp": "return {.bytes = *bytes, .reason = {}};\n"}, "", 0, ""),
            ("a comparison passes", {"commands/a.cpp": 'if (point["reason"] == "x") {}\n'}, "", 0, ""),
            ("an allowed line passes", {"commands/a.cpp": 'record["message"] = error.render();\n'},
             "# why\ncommands/a.cpp: record[\"message\"] = error.render();\n", 0, ""),
            ("a stale allowance fails", {"commands/a.cpp": "int x;\n"}, "commands/a.cpp: record[\"message\"]\n", 1,
             "matches no line"),
        ]
        self.check_rows(rows)


@unittest.skipUnless(shutil.which("clang-format-14"), "clang-format-14 not installed")
class FormatCheckTest(unittest.TestCase):
    def check(self, text: str) -> int:
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "probe.cpp"
            shutil.copy(ROOT / ".clang-format", pathlib.Path(folder) / ".clang-format")
            path.write_text(text)
            return subprocess.run(["bash", str(ROOT / "tools/checks/format.sh"), str(path)],
                                  capture_output=True, text=True).returncode

    def test_misformatted_file_fails(self):
        self.assertNotEqual(self.check("int  main( ){return 0;}\n"), 0)

    def test_formatted_file_passes(self):
        self.assertEqual(self.check("int main() { return 0; }\n"), 0)


class PeerLockTest(unittest.TestCase):
    """A peer script's install lock ends with the install: it is taken inside a function whose body
    is a subshell, so that a server started after the install never inherits it (and a second run
    never waits for the first one's servers to stop). The environment script is a process of its
    own, run with bash, never sourced."""
    FUNCTION = re.compile(r"^(\w+)\(\)\s*([({])")
    OWN_PROCESS = {"setup_peer_venv.sh"}

    def test_install_locks_end_with_the_install(self):
        scripts = sorted((ROOT / "tests/peers").glob("*.sh"))
        self.assertTrue(scripts)
        for script in scripts:
            body = None
            for number, line in enumerate(script.read_text().splitlines(), 1):
                found = self.FUNCTION.match(line)
                if found:
                    body = found.group(2)
                elif line.startswith("}") or line.startswith(")"):
                    body = None
                if "flock" not in line or line.lstrip().startswith("#"):
                    continue
                with self.subTest(script=script.name, line=number):
                    if body is None:
                        self.assertIn(script.name, self.OWN_PROCESS, "a lock taken by the script itself")
                    else:
                        self.assertEqual(body, "(", "a lock taken in a function that runs in the script's shell")

    def test_the_environment_script_runs_as_its_own_process(self):
        for path in [*ROOT.glob("tests/peers/*.sh"), *ROOT.glob("scripts/*.sh")]:
            for number, line in enumerate(path.read_text().splitlines(), 1):
                if "setup_peer_venv.sh" in line and not line.lstrip().startswith("#"):
                    with self.subTest(script=path.name, line=number):
                        self.assertNotRegex(line, r"(?:^|[;&|(]\s*)(?:source|\.)\s")


if __name__ == "__main__":
    unittest.main()
