"""The manual's links and pictures, so that moving a section cannot leave one
pointing nowhere:

  check_manual_links.py SOURCE_ROOT

Every relative link and image in SOURCE_ROOT's README.md and docs/*.md must
name a file that is there and that the release ships beside the README
(README.md and docs/, nothing outside them, or the archives' copy breaks),
and a #anchor must be a heading of that file, as GitHub makes its anchors.
Links in code (fenced blocks, `spans`) are text, not links."""
import glob
import os
import re
import sys
import unicodedata

failures = []

FENCE = re.compile(r"^\s*(```|~~~)")
CODE_SPAN = re.compile(r"(`+).*?\1")
# [text](target "title") and ![alt](target); the text may hold a picture.
INLINE = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*<?([^)\s>]+)>?(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^\s{0,3}\[[^\]]+\]:\s*<?(\S+?)>?(?:\s+.*)?$")
HTML = re.compile(r"<(?:img|a)\s[^>]*?(?:src|href)=\"([^\"]+)\"", re.I)
HEADING = re.compile(r"^\s{0,3}(#{1,6})\s+(.*?)\s*#*\s*$")


def prose(text):
    """The lines outside fenced code: (number, line)."""
    fenced = False
    for number, line in enumerate(text.splitlines(), 1):
        if FENCE.match(line):
            fenced = not fenced
        elif not fenced:
            yield number, line


def paragraphs(text):
    """Runs of prose lines joined, since a link's text may wrap, with code
    spans blanked: (first line's number, text)."""
    start, run = None, []
    for number, line in list(prose(text)) + [(None, "")]:
        if line.strip() and run and number == start + len(run):
            run.append(line)
            continue
        if run:
            yield start, CODE_SPAN.sub("", " ".join(run))
        start, run = number, ([line] if line.strip() else [])


def anchor(heading):
    """GitHub's anchor of a heading: its text without markup, lower case,
    punctuation but - and _ dropped, spaces to hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)
    text = re.sub(r"<[^>]+>", "", text).replace("`", "").lower()
    kept = "".join(c for c in text if c in " -_" or unicodedata.category(c)[0] in "LN")
    return kept.replace(" ", "-")


def anchors(path):
    found, seen = set(), {}
    for _, line in prose(open(path, encoding="utf-8").read()):
        match = HEADING.match(line)
        if match:
            base = anchor(match.group(2))
            count = seen.get(base, 0)
            seen[base] = count + 1
            found.add(base if count == 0 else "%s-%d" % (base, count))
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    root = os.path.realpath(sys.argv[1])
    pages = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    shipped = set(pages) | set(glob.glob(os.path.join(root, "docs", "*.png")))
    headings = {}
    links = 0
    for page in pages:
        name = os.path.relpath(page, root)
        text = open(page, encoding="utf-8").read()
        targets = [(n, m) for n, block in paragraphs(text) for m in INLINE.findall(block) + HTML.findall(block)]
        targets += [(n, m.group(1)) for n, line in prose(text) for m in [REFERENCE.match(line)] if m]
        for number, target in targets:
            if re.match(r"^[a-z][a-z0-9+.-]*:", target, re.I):
                continue  # a web address or mail: not ours to check here
            links += 1
            where = "%s:%d: %s" % (name, number, target)
            path, _, fragment = target.partition("#")
            resolved = os.path.realpath(os.path.join(os.path.dirname(page), path)) if path else page
            if not os.path.isfile(resolved):
                failures.append("%s: no such file" % where)
                continue
            if resolved not in shipped:
                failures.append("%s: not README.md or in docs/, so not in the release archives" % where)
                continue
            if fragment:
                if not resolved.endswith(".md"):
                    failures.append("%s: an anchor in a file that is not a page" % where)
                    continue
                if resolved not in headings:
                    headings[resolved] = anchors(resolved)
                if fragment not in headings[resolved]:
                    failures.append("%s: %s has no heading #%s" % (where, os.path.relpath(resolved, root),
                                                                   fragment))
    if links == 0:
        failures.append("no relative link read in README.md and docs/")
    for failure in failures:
        print("FAIL:", failure)
    print("%d relative links and pictures in %d pages" % (links, len(pages)))
    sys.exit(1 if failures else 0)


main()
