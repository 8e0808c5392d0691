"""The include-order check against a scratch tree per case: it must fail naming each cycle
and each include of a layer a file may not know, and pass a tree whose includes go one way.
Usage: include_order_test.py CHECK   (scripts/check-includes.py)"""
import contextlib
import importlib.util
import io
import os
import sys
import tempfile

# (what the case shows, refused or ok, what the refusal must say, {file: its includes, one a
# line from line 1})
CASES = [
    ("every layer including only those below it, and the system's headers", "ok", "",
     {"base/x.h": [], "base/x.cpp": ["base/x.h"], "leftovers/l.h": ["base/x.h"],
      "process/p.h": ["base/x.h"], "runner/a.h": ["leftovers/l.h"],
      "runner/a.cpp": ["runner/a.h", "base/x.h"], "fixtures/f.cpp": ["runner/a.h", "process/p.h"],
      "tests/t.cpp": ["fixtures/f.h", "runner/a.h"], "vrel/v.cpp": ["vrel/w.h", "sys/stat.h"],
      "unittest/support/s.h": ["fixtures/f.h"],
      "unittest/runner/a_test.cpp": ["unittest/support/s.h", "tests/t.h", "vrel/w.h"],
      "bench/b.cpp": ["unittest/support/s.h", "runner/a.h"],
      "fuzz/z.cpp": ["unittest/support/s.h", "fixtures/f.h"]}),
    ("a sub-folder of the runner using the runner, and the runner using it", "ok", "",
     {"runner/entry.h": [], "runner/report/r.h": ["runner/entry.h"],
      "runner/b.cpp": ["runner/report/r.h"]}),
    ("a cycle through a sub-folder of the runner", "refused",
     "include cycle runner/entry -> runner/report/r -> runner/entry",
     {"runner/entry.h": ["runner/report/r.h"], "runner/report/r.h": ["runner/entry.h"]}),
    ("the child-process layer including the leftovers, which it does not link", "refused",
     "process/p.cpp:1: includes leftovers/l.h, but process/ may include only base, process",
     {"process/p.cpp": ["leftovers/l.h"]}),
    ("a layer including the project's own tests", "refused",
     "runner/a.cpp:1: includes unittest/support/s.h", {"runner/a.cpp": ["unittest/support/s.h"]}),
    ("the suite including a benchmark", "refused", "tests/t.cpp:1: includes bench/b.h",
     {"tests/t.cpp": ["bench/b.h"]}),
    ("the tests' support including a folder of tests it serves", "refused",
     "unittest/support/s.cpp:1: includes unittest/runner/c.h, but unittest/support/ may include "
     "only base, fixtures, leftovers, process, runner, unittest/support",
     {"unittest/support/s.cpp": ["unittest/runner/c.h"]}),
    ("a fuzz target including a test folder beside the support", "refused",
     "fuzz/z.cpp:1: includes unittest/fixtures/t.h", {"fuzz/z.cpp": ["unittest/fixtures/t.h"]}),
    ("two headers including each other", "refused",
     "include cycle runner/a -> runner/b -> runner/a "
     "(runner/a.h:1 includes runner/b.h; runner/b.h:1 includes runner/a.h)",
     {"runner/a.h": ["runner/b.h"], "runner/b.h": ["runner/a.h"]}),
    ("two sources each including the other's header", "refused",
     "include cycle runner/a -> runner/b -> runner/a "
     "(runner/a.cpp:2 includes runner/b.h; runner/b.cpp:2 includes runner/a.h)",
     {"runner/a.h": [], "runner/b.h": [], "runner/a.cpp": ["runner/a.h", "runner/b.h"],
      "runner/b.cpp": ["runner/b.h", "runner/a.h"]}),
    ("three units, through a platform's source and a header", "refused",
     "include cycle process/a -> process/b -> process/c -> process/a",
     {"process/a-posix.cpp": ["process/b.h"], "process/b.h": ["process/c.h"],
      "process/c.cpp": ["process/a.h"]}),
    ("a tangle named once, with every unit caught in it", "refused",
     "all of runner/a, runner/b, runner/c include each other",
     {"runner/a.h": ["runner/b.h"], "runner/b.h": ["runner/a.h", "runner/c.h"],
      "runner/c.h": ["runner/b.h"]}),
    ("base including a layer above it", "refused",
     "base/x.cpp:1: includes leftovers/l.h, but base/ may include only base",
     {"base/x.cpp": ["leftovers/l.h"]}),
    ("the runner including the child-process layer", "refused",
     "runner/a.cpp:2: includes process/p.h, but runner/ may include only base, leftovers, runner",
     {"runner/a.cpp": ["base/x.h", "process/p.h"]}),
    ("the child-process layer including the runner", "refused", "process/p.cpp:1: includes runner/a.h",
     {"process/p.cpp": ["runner/a.h"]}),
    ("a fixture including the suite", "refused", "fixtures/f.h:1: includes tests/t.h",
     {"fixtures/f.h": ["tests/t.h"]}),
    ("a report format including the run's result, and the runner's core including the format",
     "ok", "", {"runner/report/r.h": ["runner/entry_result.h", "runner/report/s.h"],
                "runner/run.cpp": ["runner/report/r.h", "runner/options.h"]}),
    ("a report format including the runner's options", "refused",
     "runner/report/r.cpp:2: includes runner/options.h, but runner/report/ may include of the "
     "runner only runner/report/ and", {"runner/report/r.cpp": ["runner/datum.h",
                                                                "runner/options.h"]}),
    ("the reference product including the suite's code", "refused",
     "vrel/v.cpp:1: includes base/x.h, but vrel/ may include only vrel", {"vrel/v.cpp": ["base/x.h"]}),
]


def load(path):
    spec = importlib.util.spec_from_file_location("check_includes", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_case(check, files):
    with tempfile.TemporaryDirectory() as tree:
        for path, includes in files.items():
            os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(tree, path), "w", encoding="utf-8") as source:
                source.writelines(f'#include "{included}"\n' for included in includes)
        said = io.StringIO()
        with contextlib.redirect_stderr(said):
            status = check.main(tree)
        return ("ok" if status == 0 else "refused"), said.getvalue()


def main(check_path):
    check = load(check_path)
    failures = 0
    for what, expected, fragment, files in CASES:
        got, said = run_case(check, files)
        if got != expected or fragment not in said:
            print(f"FAIL: {what}: expected {expected} saying '{fragment}', got {got}: {said}")
            failures += 1
    if failures == 0:
        print(f"include order check: all {len(CASES)} cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
