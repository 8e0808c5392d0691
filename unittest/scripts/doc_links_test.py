"""The docs' link check against a scratch repository per case: it must fail naming each link
that leads nowhere, and pass links that resolve, however they are written.
Usage: doc_links_test.py CHECK   (scripts/check-doc-links.py)"""
import contextlib
import importlib.util
import io
import os
import subprocess
import sys
import tempfile

# Every case's tree holds these besides its own files.
TREE = {
    "docs/guide.md": "# The guide\n\n## Keeping a home\n\n## Keeping a home\n\n"
                     "## `FILE_DROP_LEAKS`, and what fails\n",
    "scripts/suite.sh": "",
}

# (what the case shows, refused or ok, what the refusal must say, {file: its text})
CASES = [
    ("links to a page, a folder, a file and a heading, from the root and from docs/", "ok", "",
     {"README.md": "[guide](docs/guide.md) [d](docs/) [s](scripts/suite.sh) "
                   "[h](docs/guide.md#keeping-a-home)\n",
      "docs/other.md": "[up](../README.md) [g](guide.md#the-guide) [s](../scripts/suite.sh)\n"}),
    ("a second heading of the same words, code and punctuation in a heading", "ok", "",
     {"README.md": "[a](docs/guide.md#keeping-a-home-1) "
                   "[b](docs/guide.md#file_drop_leaks-and-what-fails)\n"}),
    ("a heading of the page itself, a title, angle brackets, a reference definition", "ok", "",
     {"README.md": "# Top\n[t](#top) [g](docs/guide.md \"The guide\") [b](<docs/guide.md>)\n\n"
                   "[ref]: docs/guide.md\n"}),
    ("URLs and links inside code are not followed", "ok", "",
     {"README.md": "[w](https://example.org/x.md) [m](mailto:a@b) `[c](nowhere.md)`\n\n"
                   "```\n[f](nowhere.md)\n```\n"}),
    ("an escaped space in a path", "ok", "",
     {"README.md": "[s](docs/a%20page.md)\n", "docs/a page.md": ""}),
    ("a page that is not there", "refused",
     "README.md:2: link 'docs/missing.md': docs/missing.md does not exist",
     {"README.md": "# Top\n[m](docs/missing.md)\n"}),
    ("a link that is right from the root but not from docs/", "refused",
     "docs/other.md:1: link 'docs/guide.md': docs/docs/guide.md does not exist",
     {"docs/other.md": "[g](docs/guide.md)\n"}),
    ("a heading that is not there", "refused",
     "README.md:1: link 'docs/guide.md#rerunning': no heading of docs/guide.md has the anchor "
     "#rerunning",
     {"README.md": "[r](docs/guide.md#rerunning)\n"}),
    ("a heading of the page itself that is not there", "refused",
     "no heading of README.md has the anchor #nowhere", {"README.md": "[n](#nowhere)\n"}),
    ("a link above the repository's root", "refused",
     "link '../../elsewhere.md': its target leads out of the repository",
     {"docs/other.md": "[e](../../elsewhere.md)\n"}),
    ("an absolute path", "refused", "link '/etc/passwd': its target is an absolute path",
     {"README.md": "[p](/etc/passwd)\n"}),
    ("a reference definition leading nowhere", "refused",
     "README.md:3: link 'docs/gone.md': docs/gone.md does not exist",
     {"README.md": "[g][ref]\n\n[ref]: docs/gone.md\n"}),
]


def load(path):
    spec = importlib.util.spec_from_file_location("check_doc_links", path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def run_case(check, files):
    with tempfile.TemporaryDirectory() as tree:
        subprocess.run(["git", "init", "-q", tree], check=True)
        for path, text in {**TREE, **files}.items():
            os.makedirs(os.path.join(tree, os.path.dirname(path)), exist_ok=True)
            with open(os.path.join(tree, path), "w", encoding="utf-8") as page:
                page.write(text)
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
    # A folder that is no checkout is not an error.
    with tempfile.TemporaryDirectory() as plain, contextlib.redirect_stderr(io.StringIO()):
        if check.main(plain) != 0:
            print("FAIL: a folder that is no checkout")
            failures += 1
    if failures == 0:
        print("doc links check: all cases passed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
