#!/usr/bin/env python3
"""ARCHITECTURE.md maps the code by file and the machinery by folder.

  python3 .ci/code-map.py

It fails, printing each gap, unless:
- every file under src/ and include/ is named: some text in backquotes in
  ARCHITECTURE.md is its path from the top of the tree or a tail of it after
  a "/" (for src/Platform/Posix/Stop.cpp: `src/Platform/Posix/Stop.cpp`,
  `Posix/Stop.cpp` or `Stop.cpp`);
- every folder at the top of the tree is named, as `folder/`;
- every script of the machinery (the files of .ci/ and tools/, the .cmake
  and .py files of cmake/) opens with a comment that says what it does (after
  a #! line, a "#" comment or a docstring), since the map names folders, not
  scripts.
"""
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CODE = ["src", "include"]
SCRIPTS = [".ci", "tools", "cmake"]


def tracked(*paths):
    out = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", "--", *paths],
                         cwd=ROOT, check=True, capture_output=True, text=True).stdout
    return sorted(f for f in out.splitlines() if (ROOT / f).is_file())


def is_script(path):
    folder = path.split("/")[0]
    return folder in (".ci", "tools") or path.endswith((".cmake", ".py"))


def has_header(path):
    lines = (ROOT / path).read_text().splitlines()
    if lines and lines[0].startswith("#!"):
        lines = lines[1:]
    return bool(lines) and re.match(r'(# \S|"""\S)', lines[0]) is not None


def main():
    named = set(re.findall(r"`([^`\n]+)`", (ROOT / "ARCHITECTURE.md").read_text()))
    gaps = []
    for path in tracked(*CODE):
        parts = path.split("/")
        if not any("/".join(parts[i:]) in named for i in range(len(parts))):
            gaps.append(f"ARCHITECTURE.md does not name {path}")
    for folder in sorted({path.split("/")[0] + "/" for path in tracked(".") if "/" in path}):
        if folder not in named:
            gaps.append(f"ARCHITECTURE.md does not name the folder {folder}")
    for path in tracked(*SCRIPTS):
        if is_script(path) and not has_header(path):
            gaps.append(f"{path} does not open with a comment that says what it does")
    for gap in gaps:
        print(gap)
    if gaps:
        print(f"code map: {len(gaps)} gap(s)")
        return 1
    print("code map: ARCHITECTURE.md names every file under src/ and include/ and every folder at the top;"
          " every script of .ci/, tools/ and cmake/ says what it does")
    return 0


if __name__ == "__main__":
    sys.exit(main())
