#!/usr/bin/env python3
"""The code tour's tree (docs/architecture.md, the fenced block under
"## The tree") names exactly the folders git tracks files in.

Usage: tour_tree.py SOURCE_DIR. Exits 77 (skipped) outside a git checkout."""
import os
import re
import subprocess
import sys

src = sys.argv[1]
if not os.path.exists(os.path.join(src, ".git")):
    print("not a git checkout: skipped")
    sys.exit(77)

tour = open(os.path.join(src, "docs", "architecture.md"), encoding="utf-8").read()
m = re.search(r"^## The tree\n.*?^```[a-z]*\n(.*?)^```", tour, re.S | re.M)
if not m:
    sys.exit("docs/architecture.md has no tree block under '## The tree'")

listed, stack = set(), []
for line in m.group(1).splitlines():
    name = line.strip().split(" ")[0] if line.strip() else ""
    if not name.endswith("/"):
        continue
    depth = (len(line) - len(line.lstrip(" "))) // 2
    stack = stack[:depth] + [name.rstrip("/")]
    listed.add("/".join(stack))

files = subprocess.run(["git", "-C", src, "ls-files"], capture_output=True, text=True,
                       check=True).stdout.split()
tracked = set()
for f in files:
    parts = f.split("/")[:-1]
    for i in range(1, len(parts) + 1):
        tracked.add("/".join(parts[:i]))

missing, extra = sorted(tracked - listed), sorted(listed - tracked)
for d in missing:
    print("not in the tour's tree:", d + "/")
for d in extra:
    print("in the tour's tree but holds no tracked file:", d + "/")
sys.exit(1 if missing or extra else 0)
