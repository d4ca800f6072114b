#!/usr/bin/env python3
"""Every file under .ci/, cmake/, tools/ and src/ is named in ARCHITECTURE.md.

  python3 .ci/code-map.py

A file is named when some text in backquotes in ARCHITECTURE.md is its path
from the top of the tree or a tail of it after a "/" (for
src/Platform/Posix/Stop.cpp: `src/Platform/Posix/Stop.cpp`, `Posix/Stop.cpp`
or `Stop.cpp`). The placeholder <triple> stands for each triple of
cmake/targets.txt, so `cmake/<triple>.cmake` names every target's toolchain
file. Each file not named is printed, and the check fails.
"""
import re
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
FOLDERS = [".ci", "cmake", "tools", "src"]


def triples():
    lines = [line for line in (ROOT / "cmake" / "targets.txt").read_text().splitlines()
             if line.strip() and not line.startswith("#")]
    at = lines[0].split().index("triple")
    return [line.split()[at] for line in lines[1:]]


def names():
    text = (ROOT / "ARCHITECTURE.md").read_text()
    found = set()
    for quoted in re.findall(r"`([^`\n]+)`", text):
        found.add(quoted)
        if "<triple>" in quoted:
            found.update(quoted.replace("<triple>", t) for t in triples())
    return found


def files():
    out = subprocess.run(["git", "ls-files", "--cached", "--others", "--exclude-standard", "--", *FOLDERS],
                         cwd=ROOT, check=True, capture_output=True, text=True).stdout
    return sorted(f for f in out.splitlines() if (ROOT / f).is_file())


def main():
    named = names()
    missing = []
    for path in files():
        parts = path.split("/")
        if not any("/".join(parts[i:]) in named for i in range(len(parts))):
            missing.append(path)
    for path in missing:
        print(f"ARCHITECTURE.md does not name {path}")
    if missing:
        print(f"code map: {len(missing)} file(s) missing from ARCHITECTURE.md's map: name each with a few words")
        return 1
    print(f"code map: ARCHITECTURE.md names every file under {', '.join(f + '/' for f in FOLDERS)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
