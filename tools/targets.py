#!/usr/bin/env python3
"""The one reader of the target table, cmake/targets.txt.

As a module: rows(), each row a dict keyed by the header's column names,
None for "-". Python scripts import it (tools/gen_presets.py, which writes the
row of every target for CMake into cmake/target-row.cmake, and
.ci/code-map.py); shell scripts run it:

  python3 tools/targets.py [--linux | --windows] [COLUMN...]

prints one line per row with the columns named (default: preset), separated
by a space, "-" where a row has none. --linux: the Linux targets only;
--windows: the Windows ones.
"""
import sys
from pathlib import Path

TABLE = Path(__file__).resolve().parent.parent / "cmake" / "targets.txt"


def rows():
    """The rows in order. Every column but the last is one word; the last
    (the title) runs to the end of the line."""
    lines = [line for line in TABLE.read_text().splitlines() if line.strip() and not line.startswith("#")]
    columns = lines[0].split()
    table = []
    for line in lines[1:]:
        fields = line.split(None, len(columns) - 1)
        if len(fields) != len(columns):
            sys.exit(f"{TABLE}: a row without all {len(columns)} columns: {line}")
        table.append({c: (None if v == "-" else v) for c, v in zip(columns, fields)})
    return table


def main(args):
    kind = None
    if args and args[0] in ("--linux", "--windows"):
        kind, args = args[0][2:], args[1:]
    table = rows()
    wanted = args or ["preset"]
    for column in wanted:
        if table and column not in table[0]:
            sys.exit(f"tools/targets.py: no column {column} in {TABLE}")
    for row in table:
        if kind == "linux" and row["windows"] or kind == "windows" and not row["windows"]:
            continue
        print(" ".join(row[c] or "-" for c in wanted))


if __name__ == "__main__":
    main(sys.argv[1:])
