"""The manual's hand-written tables against what they describe, so that they
cannot go stale:

  check_flag_tables.py PREVIEW DECLARATION.mi SOURCE_ROOT [--without-serve]

Each table is found by its header row in SOURCE_ROOT's README.md and
docs/*.md, wherever it has moved:
  | flags | meaning |                  glintwork-preview --help's flags, all
      of them and no other; the row of the shader's flags holds them in the
      list's order; a number --help gives as a default or a limit is in the
      row's meaning
  | flag | meaning |                   the same for --serve --help (not in
      a build without --serve)
  | parameter | type | default | meaning |    the declaration's parameters
      (the parameter list's, generated), in its order, with its types and
      defaults
--help and -h are left out: every mode has them."""
import glob
import os
import re
import subprocess
import sys

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def documents(root):
    paths = [os.path.join(root, "README.md")] + sorted(glob.glob(os.path.join(root, "docs", "**", "*.md"),
                                                                  recursive=True))
    return [(os.path.relpath(p, root), open(p, encoding="utf-8").read().splitlines()) for p in paths]


def cells(line):
    return [c.strip() for c in line.strip().strip("|").split("|")]


def tables(docs, header):
    """Every table under this header row: (document, rows of cells)."""
    found = []
    for name, lines in docs:
        for i, line in enumerate(lines):
            if line.startswith("|") and cells(line) == header:
                rows = []
                for row in lines[i + 2:]:
                    if not row.startswith("|"):
                        break
                    rows.append(cells(row))
                found.append((name, rows))
    check(found, "no table headed | %s | in README.md or docs/" % " | ".join(header))
    return found


FLAG = re.compile(r"(?<![\w-])(--[a-z][a-z0-9-]*|-[a-z])(?![\w-])")
# CLI11's option lines: "  -o,--output FILE   Text", the text two spaces on.
OPTION_LINE = re.compile(r"^  ((?:-[a-z],)?--[a-z][a-z0-9-]*)(?: \S+)?\s{2,}(\S.*)$")
LEFT_OUT = {"-h", "--help"}


def help_options(program, mode):
    """[(section, [flags], text)] of --help, in its order."""
    run = subprocess.run([program] + mode + ["--help"], capture_output=True, text=True)
    check(run.returncode == 0, "%s --help: exit status %d" % (" ".join(mode), run.returncode))
    options, section, last = [], None, None
    for line in run.stdout.splitlines():
        if re.match(r"^\S.*:$", line):
            section = line[:-1]
            continue
        match = OPTION_LINE.match(line)
        if match:
            flags = [f for f in match.group(1).split(",") if f not in LEFT_OUT]
            last = (section, flags, match.group(2)) if flags else None
            if last:
                options.append(last)
        elif last is not None and line.startswith("    ") and line.strip():
            # A long text goes on on the next line.
            options[-1] = last = (last[0], last[1], last[2] + " " + line.strip())
        else:
            last = None
    check(options, "%s --help: no options read" % " ".join(mode))
    return options


def help_numbers(text):
    """The numbers --help gives as a default or a limit."""
    numbers = re.findall(r"\(default:? ([0-9][0-9.]*)", text)
    numbers += re.findall(r"at most ([0-9][0-9.]*)", text)
    return [n.rstrip(".") for n in numbers]


def check_flag_table(program, docs, mode, header):
    options = help_options(program, mode)
    described = {f: (section, text) for section, flags, text in options for f in flags}
    for document, rows in tables(docs, header):
        where = "%s, the table of %s flags" % (document, " ".join(mode) or "glintwork-preview")
        listed = []
        for row in rows:
            flags = FLAG.findall(row[0])
            check(flags, "%s: a row without a flag: %s" % (where, row[0]))
            listed += flags
            meaning = " ".join(row[1:])
            sections = {described[f][0] for f in flags if f in described}
            if sections == {"Shader"}:
                shader = [f for section, fs, _ in options if section == "Shader" for f in fs]
                check(flags == shader, "%s: the shader's flags are %s, not %s" % (where, " ".join(shader),
                                                                                 " ".join(flags)))
                continue
            for f in flags:
                for number in help_numbers(described.get(f, ("", ""))[1]):
                    check(re.search(r"(?<![\w.])%s(?![\w.]*\d)" % re.escape(number), meaning),
                          "%s: %s's %s (from --help) is not in \"%s\"" % (where, f, number, meaning))
        for f in listed:
            check(f in described, "%s: %s is no flag of --help" % (where, f))
            check(listed.count(f) == 1, "%s: %s in more than one row" % (where, f))
        for f in described:
            check(f in listed, "%s: %s (%s) is missing" % (where, f, described[f][1]))


DECLARED = re.compile(r'^\s+(scalar|integer|boolean|color|vector)\s+"(\w+)"\s+default\s+([^,#]*?)\s*,?\s*(#|$)')


def check_parameter_table(declaration, docs):
    declared = []
    with open(declaration) as f:
        for line in f:
            match = DECLARED.match(line)
            if match:
                declared.append((match.group(2), match.group(1), match.group(3)))
    check(declared, "%s: no parameters read" % declaration)
    for document, rows in tables(docs, ["parameter", "type", "default", "meaning"]):
        documented = [(row[0].strip("`"), row[1], row[2]) for row in rows if len(row) >= 3]
        for name, kind, default in declared:
            row = next((d for d in documented if d[0] == name), None)
            check(row is not None, "%s, the parameter table: %s is missing" % (document, name))
            if row is not None:
                check(row == (name, kind, default), "%s, the parameter table: %s is %s, default %s, not %s, %s" %
                      (document, name, kind, default, row[1], row[2]))
        names = [d[0] for d in declared]
        for name, _, _ in documented:
            check(name in names, "%s, the parameter table: %s is no parameter of the list" % (document, name))
        order = [d[0] for d in documented]
        check([n for n in order if n in names] == [n for n in names if n in order],
              "%s, the parameter table: not in the list's order" % document)


def main():
    if len(sys.argv) not in (4, 5) or sys.argv[4:] not in ([], ["--without-serve"]):
        sys.exit(__doc__)
    program, declaration, root = sys.argv[1:4]
    docs = documents(root)
    check_flag_table(program, docs, [], ["flags", "meaning"])
    if sys.argv[4:] != ["--without-serve"]:
        check_flag_table(program, docs, ["--serve"], ["flag", "meaning"])
    check_parameter_table(declaration, docs)
    for failure in failures:
        print("FAIL:", failure)
    sys.exit(1 if failures else 0)


main()
