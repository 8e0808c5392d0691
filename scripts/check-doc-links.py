#!/usr/bin/env python3
"""Fails, naming each one, when a relative link in the project's Markdown files leads nowhere:
a file or folder that is not there, a place above the repository's root, an absolute path,
or a #fragment that names no heading of the page it points at (GitHub's anchors).
Usage: check-doc-links.py [ROOT]   (default: this checkout)
The files checked are the Markdown files git knows in ROOT (tracked, or new and not ignored);
links with a scheme (https:, mailto:) and links inside code are not checked."""
import os
import re
import subprocess
import sys
import urllib.parse

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+).*?\1")
# [text](target "title") and ![alt](target); the target may be in <angle brackets>.
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*(<[^>]*>|[^)\s]*)(?:\s+\"[^\"]*\")?\s*\)")
DEFINITION = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)")
HEADING = re.compile(r"^\s{0,3}#{1,6}\s+(.*?)\s*#*\s*$")
HTML_ANCHOR = re.compile(r"<a\s+(?:name|id)=\"([^\"]+)\"")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def markdown_files(root):
    listed = subprocess.run(
        ["git", "-C", root, "ls-files", "-z", "--cached", "--others", "--exclude-standard",
         "--", "*.md"], capture_output=True, check=True).stdout.decode()
    return sorted({path for path in listed.split("\0") if path})


def prose_lines(text, blank_code=True):
    """(number, line) of each line outside fenced code, its code spans blanked if asked."""
    fenced = False
    for number, line in enumerate(text.splitlines(), start=1):
        if FENCE.match(line):
            fenced = not fenced
            continue
        if not fenced:
            yield number, CODE_SPAN.sub("", line) if blank_code else line


def slug(heading):
    """The anchor GitHub gives a heading: lower case, punctuation dropped, spaces as hyphens."""
    text = re.sub(r"\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link's text only
    text = re.sub(r"[^\w\- ]", "", text.lower())
    return text.replace(" ", "-")


def anchors(text):
    found = set()
    seen = {}
    for _, line in prose_lines(text, blank_code=False):
        found.update(HTML_ANCHOR.findall(line))
        heading = HEADING.match(line)
        if heading:
            base = slug(heading.group(1))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else f"{base}-{count}")
    return found


def links(text):
    for number, line in prose_lines(text):
        for match in INLINE.finditer(line):
            yield number, match.group(1)
        definition = DEFINITION.match(line)
        if definition:
            yield number, definition.group(1)


def problem(root, page, target, pages):
    """Why TARGET, a link on PAGE, leads nowhere; None when it resolves."""
    target = target.strip("<>")
    if not target or SCHEME.match(target):
        return None
    path, _, fragment = target.partition("#")
    path = urllib.parse.unquote(path)
    if path.startswith("/"):
        return "its target is an absolute path"
    resolved = os.path.normpath(os.path.join(os.path.dirname(page), path)) if path else page
    if resolved == ".." or resolved.startswith(".." + os.sep):
        return "its target leads out of the repository"
    full = os.path.join(root, resolved)
    if not os.path.exists(full):
        return f"{resolved} does not exist"
    if fragment and resolved.endswith(".md") and os.path.isfile(full):
        if resolved not in pages:
            with open(full, encoding="utf-8") as linked:
                pages[resolved] = anchors(linked.read())
        if urllib.parse.unquote(fragment) not in pages[resolved]:
            return f"no heading of {resolved} has the anchor #{fragment}"
    return None


def main(root):
    try:
        files = markdown_files(root)
    except (OSError, subprocess.CalledProcessError):
        print(f"check-doc-links.py: {root} is not a git checkout; nothing to check",
              file=sys.stderr)
        return 0
    pages = {}
    status = 0
    for page in files:
        with open(os.path.join(root, page), encoding="utf-8") as markdown:
            text = markdown.read()
        pages.setdefault(page, anchors(text))
        for number, target in links(text):
            reason = problem(root, page, target, pages)
            if reason:
                print(f"check-doc-links.py: {page}:{number}: link '{target}': {reason}",
                      file=sys.stderr)
                status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv[1] if len(sys.argv) > 1 else
                  os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")))
