"""The function-length check finds each over-long function in src/ whole, lambdas and all, reads
braces in comments and literals as text, and keeps its allow-list true."""
import pathlib
import subprocess
import tempfile
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "tools/checks/function_length.py"


def function(head: str, lines: int, inside: str = "") -> str:
    """`head` and a body of `lines` lines from its "{" to its "}", `inside` its first statements."""
    filler = lines - 2 - inside.count("\n")
    return f"{head} {{\n{inside}" + "  step();\n" * filler + "}\n"


LONG_LAMBDA = "  auto each = [&](int row) {\n" + "    use(row);\n" * 60 + "  };\n"
TRICKY_TEXT = ("  const char* open = \"{\";\n"
               "  char close = '}';\n"
               "  // } a closing brace in a comment\n"
               "  /* { and one in a block comment */\n"
               "  auto raw = R\"x(}\" { )\" )x\";\n"
               "  int big = 1'000 + '{';\n"
               "#define OPEN {\n")
CONSTRUCTOR = "Reader::Reader(int size) : size_{size}, rows_(size) {\n" + "  step();\n" * 84 + "}\n"
ALLOW = "# A table, one row each.\na.cpp: register_all\n"


class FunctionLengthCheckTest(unittest.TestCase):
    def run_on(self, files: dict[str, str], allow: str = "") -> subprocess.CompletedProcess:
        with tempfile.TemporaryDirectory() as folder:
            src = pathlib.Path(folder) / "src"
            for name, text in files.items():
                (src / name).parent.mkdir(parents=True, exist_ok=True)
                (src / name).write_text(text)
            allow_file = pathlib.Path(folder) / "function_length_allow.txt"
            allow_file.write_text(allow)
            return subprocess.run(["python3", str(SCRIPT), str(src), str(allow_file)], capture_output=True,
                                  text=True)

    def test_rows(self):
        over = "split it, or name it in function_length_allow.txt with its reason if it is one table or one switch"
        rows = [
            ("a short function passes", {"a.cpp": function("int f()", 80)}, "", []),
            ("a long function fails", {"a.cpp": "#include <x>\n\n" + function("void f(int a)", 81)}, "",
             [f"a.cpp:3: f is 81 lines long (over 80): {over}"]),
            ("a long method in a class in a namespace fails",
             {"x/b.cpp": "namespace n {\nstruct S {\n" + function("  void run() const", 90) + "};\n}\n"}, "",
             [f"x/b.cpp:3: run is 90 lines long (over 80): {over}"]),
            ("a constructor's member initialisers are not its body", {"a.cpp": CONSTRUCTOR}, "",
             [f"a.cpp:1: Reader::Reader is 86 lines long (over 80): {over}"]),
            ("an allowed function passes", {"a.cpp": function("void register_all(Table& t)", 120)}, ALLOW, []),
            ("an allow entry matching no long function fails", {"a.cpp": function("void register_all(Table& t)", 20)},
             ALLOW, ["function_length_allow.txt: a.cpp: register_all: matches no function over 80 lines (remove it)"]),
            ("an allow entry without its reason fails", {"a.cpp": function("void register_all(Table& t)", 120)},
             "a.cpp: register_all\n", ["function_length_allow.txt:1: a.cpp: register_all: no reason above it"]),
            ("braces in literals and comments are text",
             {"a.cpp": function("int short_one()", 10, TRICKY_TEXT) + function("int long_one()", 81, TRICKY_TEXT)},
             "", [f"a.cpp:11: long_one is 81 lines long (over 80): {over}"]),
            ("a lambda is part of its function",
             {"a.cpp": function("void outer()", 70, LONG_LAMBDA) + function("void next()", 5)}, "", []),
            ("a lambda that takes its function past the limit fails it once",
             {"a.cpp": function("void outer()", 81, LONG_LAMBDA)}, "",
             [f"a.cpp:1: outer is 81 lines long (over 80): {over}"]),
            ("a table at namespace level is no function",
             {"a.cpp": "const int TABLE[] = {\n" + "  1,\n" * 90 + "};\n"}, "", []),
            ("braces that do not pair fail", {"a.cpp": "void f() {\n  if (x) {\n}\n", "b.cpp": "void g() {}\n}\n"},
             "", ["a.cpp: braces do not pair; the scan cannot read it",
                  "b.cpp: braces do not pair; the scan cannot read it"]),
        ]
        for name, files, allow, expected in rows:
            with self.subTest(name):
                result = self.run_on(files, allow)
                faults = [line for line in result.stdout.splitlines() if not line.startswith("function length:")]
                self.assertEqual(faults, expected, result.stdout)
                self.assertEqual(result.returncode, 1 if expected else 0, result.stdout)

    def test_repository_passes(self):
        result = subprocess.run(["python3", str(SCRIPT), str(ROOT / "src")], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout)


if __name__ == "__main__":
    unittest.main()
