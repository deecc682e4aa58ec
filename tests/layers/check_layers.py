#!/usr/bin/env python3
"""Every include under src/ points at its own folder or one below it.

The order is the one CONTRIBUTING.md gives between its "layers" markers, so
the guide and this check cannot drift apart: one line per level, bottom
first; folders on one line are peers and include none of each other. A line
"exception: A -> B" there allows one named upward include.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ".").resolve()
guide = (root / "CONTRIBUTING.md").read_text(encoding="utf-8")
block = re.search(r"<!-- layers -->(.*?)<!-- /layers -->", guide, re.S)
if not block:
    sys.exit("CONTRIBUTING.md has no <!-- layers --> block")

level = {}
exceptions = set()
for raw in block.group(1).splitlines():
    line = raw.strip()
    if not line or line.startswith("```"):
        continue
    if line.startswith("exception:"):
        source, target = (part.strip() for part in line[len("exception:"):].split("->"))
        exceptions.add((source, target))
        continue
    height = len(set(level.values()))
    for folder in line.split():
        if folder in level:
            sys.exit(f"{folder} is listed twice")
        level[folder] = height

src = root / "src"
folders = {p.name for p in src.iterdir() if p.is_dir()}
unlisted = sorted(folders - set(level))
faults = [f"src/{name}/ is not in the layer order" for name in unlisted]
gone = sorted(set(level) - folders)
faults += [f"{name} is in the layer order but src/{name}/ does not exist" for name in gone]

include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
for path in sorted(src.rglob("*")):
    if path.suffix not in {".h", ".cpp"}:
        continue
    relative = path.relative_to(src)
    own = relative.parts[0]
    if own not in level:
        continue
    for target in include.findall(path.read_text(encoding="utf-8", errors="replace")):
        other = target.split("/")[0]
        if other == own or other not in level or "/" not in target:
            continue
        if level[other] < level[own]:
            continue
        if any(str(relative).startswith(source) and target.startswith(allowed)
               for source, allowed in exceptions):
            continue
        where = "beside" if level[other] == level[own] else "above"
        faults.append(f"src/{relative} includes {target}: {other}/ is {where} {own}/")

for fault in faults:
    print(fault)
if faults:
    sys.exit(1)
print(f"{len(level)} folders in {len(set(level.values()))} layers: every include points down")
