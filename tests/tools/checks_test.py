"""The repository checks catch what they are for: an upward include, a misformatted file."""
import pathlib
import shutil
import subprocess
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
        ]
        for name, files, code, text in rows:
            with self.subTest(name):
                result = self.run_on(files)
                self.assertEqual(result.returncode, code, result.stdout)
                self.assertIn(text, result.stdout)

    def test_repository_passes(self):
        result = subprocess.run(["python3", str(ROOT / "tools/checks/floors.py"), str(ROOT / "src")],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)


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


if __name__ == "__main__":
    unittest.main()
