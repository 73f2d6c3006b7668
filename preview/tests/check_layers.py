#!/usr/bin/env python3
"""The preview's libraries follow their graph: a source includes headers of
its own folder and of the folders whose libraries its target links, directly
or through those, and no preview library links back to one that links it.

Argument: the file the build writes of the preview's targets (one a line:
name, type, source folder, sources, links, separated by '|', lists by ';'),
and the preview's src/ folder."""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([A-Za-z0-9_]+)/', re.M)


def main(targets_file, src):
    src = os.path.realpath(src)
    targets = {}
    for line in open(targets_file, encoding="utf-8"):
        if not line.strip():
            continue
        name, kind, folder, sources, links = line.rstrip("\n").split("|")
        links = [l for l in links.split(";") if l and not l.startswith("$<")]
        targets[name] = {"kind": kind, "folder": os.path.realpath(folder), "sources": sources.split(";"),
                         "links": links}

    def part(folder):
        rel = os.path.relpath(folder, src)
        return None if rel.startswith("..") else rel.split(os.sep)[0]

    # The folders this build has libraries of (without --serve, none of
    # http/ and serve/).
    folders = {part(t["folder"]) for t in targets.values()} - {None}
    faults = []
    # No circle among the preview's targets.
    state = {}

    def visit(name, path):
        if state.get(name) == "done":
            return
        if state.get(name) == "open":
            faults.append("the libraries link in a circle: " + " -> ".join(path + [name]))
            return
        state[name] = "open"
        for link in targets[name]["links"]:
            if link in targets:
                visit(link, path + [name])
        state[name] = "done"

    for name in sorted(targets):
        visit(name, [])

    def below(name, seen=None):
        seen = set() if seen is None else seen
        for link in targets[name]["links"]:
            if link in targets and link not in seen:
                seen.add(link)
                below(link, seen)
        return seen

    def allowed(name):
        parts = {part(targets[t]["folder"]) for t in below(name) | {name}}
        return {p for p in parts if p}

    # Each source to the target that compiles it; headers to their folder's
    # libraries.
    owner = {}
    for name, t in targets.items():
        for s in t["sources"]:
            if s and not s.startswith("$<"):
                owner.setdefault(os.path.realpath(os.path.join(t["folder"], s)), set()).add(name)
    checked = 0
    for folder in sorted(folders):
        own = [n for n, t in targets.items() if part(t["folder"]) == folder]
        libraries = [n for n in own if targets[n]["kind"] != "EXECUTABLE"] or own
        for root, _, files in os.walk(os.path.join(src, folder)):
            for f in sorted(files):
                if not f.endswith((".cpp", ".h")):
                    continue
                path = os.path.realpath(os.path.join(root, f))
                users = owner.get(path, set(libraries))
                may = set.union(*(allowed(u) for u in users))
                text = open(path, encoding="utf-8").read()
                for included in INCLUDE.findall(text):
                    if included in folders and included not in may:
                        faults.append(f"{os.path.relpath(path, src)} includes {included}/, which "
                                      f"{' and '.join(sorted(users))} does not link")
                checked += 1
    if checked == 0:
        faults.append("no source found under " + src)
    for fault in faults:
        print(fault)
    print(f"{checked} sources in {len(folders)} folders checked against {len(targets)} targets")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
