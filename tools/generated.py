"""What every generator of checked-in text shares: write it, or check it.

A generator makes whole files or the lines between two marker lines of a file
(a begin line that names the generator, and a line with "GENERATED: end"). Run
plainly it writes what differs; with --check it writes nothing, shows each
difference and fails, which is what CI runs.
"""
import difflib
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
END = "GENERATED: end"


def between_markers(path: Path, begin: str, lines) -> str:
    """path's text with the lines between the line holding begin and the next
    line holding END replaced by lines; the marker lines stay as they are."""
    old = path.read_text().splitlines(True)
    starts = [i for i, line in enumerate(old) if begin in line]
    if len(starts) != 1:
        sys.exit(f"{path.relative_to(ROOT)}: {len(starts)} lines with {begin!r}, not one")
    start = starts[0]
    ends = [i for i in range(start + 1, len(old)) if END in old[i]]
    if not ends:
        sys.exit(f"{path.relative_to(ROOT)}: no {END!r} after {begin!r}")
    return "".join(old[:start + 1]) + "".join(line + "\n" for line in lines) + "".join(old[ends[0]:])


def main(generator: str, source: str, outputs):
    """outputs: a function that returns (path, text) pairs, the whole text each
    file must have. Writes, or with --check compares, each of them."""
    args = sys.argv[1:]
    if args not in ([], ["--check"]):
        sys.exit(f"usage: {generator} [--check]")
    check = args == ["--check"]
    failed = False
    for path, text in outputs():
        old = path.read_text() if path.exists() else ""
        name = str(path.relative_to(ROOT))
        if old == text:
            print(f"as generated from {source}: {name}")
        elif not check:
            path.write_text(text)
            print(f"written: {name}")
        else:
            sys.stdout.writelines(difflib.unified_diff(
                old.splitlines(True), text.splitlines(True), f"{name} (checked in)",
                f"{name} (from {source})"))
            print(f"{name} is not what {generator} makes of {source}: run it")
            failed = True
    sys.exit(1 if failed else 0)
