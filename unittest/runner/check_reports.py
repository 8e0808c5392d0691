"""Runs awkward_suite and checks that its JSON lines and JUnit file parse, with the
counts the suite implies. Usage: check_reports.py PATH_TO_AWKWARD_SUITE"""
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ElementTree


def main(suite):
    with tempfile.TemporaryDirectory() as directory:
        report = os.path.join(directory, "report.xml")
        run = subprocess.run([suite, "--format", "json", "--junit", report],
                             stdout=subprocess.PIPE, timeout=60, check=False)
        assert run.returncode == 101, f"exit status {run.returncode}"
        check_json(run.stdout)
        check_junit(ElementTree.parse(report).getroot())
    print("JSON lines and JUnit report parse with the expected counts")


def check_json(output):
    events = [json.loads(line) for line in output.decode("utf-8").splitlines()]
    assert all(event["format_version"] == 1 for event in events)
    assert events[0] == {"type": "suite", "event": "started", "test_count": 4,
                         "format_version": 1}, events[0]
    check_started(events)
    tests = {event["name"]: event for event in events
             if event["type"] == "test" and event["event"] != "started"}
    assert len(tests) == 4, tests.keys()
    awkward = tests["odd \"name\" <&> \x7f\ufffd"]
    assert awkward["event"] == "failed"
    assert awkward["message"].startswith("first <line> & \"quotes\"\r\n\x01\x02 ]]> "), awkward
    assert " end\x00after NUL\n" in awkward["message"], awkward
    assert "\x1b[31mescape" in awkward["message"]
    assert tests["ignored_awkwardly"]["reason"] == "reason \"<&>\" \x03\ufffd"
    assert events[-1]["event"] == "failed"
    assert (events[-1]["passed"], events[-1]["failed"], events[-1]["ignored"]) == (1, 2, 1)


def check_started(events):
    """Each test's one started event comes before its verdict, and holds nothing else."""
    started = {}
    for position, event in enumerate(events):
        if event["type"] != "test":
            continue
        if event["event"] == "started":
            assert event["name"] not in started, event
            assert set(event) == {"type", "event", "name", "format_version"}, event
            started[event["name"]] = position
        else:
            assert started.get(event["name"], position) < position, event
    assert len(started) == 4, started.keys()


def check_junit(root):
    assert root.tag == "testsuites", root.tag
    suites = list(root)
    assert len(suites) == 1 and suites[0].tag == "testsuite"
    suite = suites[0]
    assert suite.get("name") == "awkward_suite", suite.get("name")
    cases = suite.findall("testcase")
    assert len(cases) == int(suite.get("tests")) == 4
    assert len(suite.findall("testcase/failure")) == int(suite.get("failures")) == 2
    assert len(suite.findall("testcase/skipped")) == int(suite.get("skipped")) == 1
    assert all(case.get("classname") == "awkward_suite" for case in cases)
    failure = suite.find("testcase/failure")
    assert failure.get("message") == "first <line> & \"quotes\"\r", failure.get("message")
    # XML 1.0 cannot hold a NUL or \x01 at all: a visible escape, and what follows is kept.
    assert "\n\\u{1}\\u{2} ]]> " in failure.text, failure.text
    assert " end\\u{0}after NUL\n" in failure.text, failure.text
    assert failure.text.endswith("bad UTF-8"), failure.text
    assert suite.find("testcase/skipped").get("message") == "reason \"<&>\" \\u{3}\ufffd"


if __name__ == "__main__":
    main(sys.argv[1])
