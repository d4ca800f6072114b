#!/usr/bin/env bash
# tools/targets.sh [--linux | --windows] [COLUMN...]: the rows of the target
# table, cmake/targets.txt, one line each with the columns named (by the
# table's header; default: preset), "-" where a row has none. --linux: the
# Linux targets only; --windows: the Windows ones.
set -euo pipefail

kind=all
case ${1:-} in
--linux | --windows) kind=${1#--}; shift ;;
esac
[ $# -gt 0 ] || set -- preset
awk -v kind="$kind" -v want="$*" '
    /^#/ || NF == 0 { next }
    !header { for (i = 1; i <= NF; i++) at[$i] = i; header = 1
              n = split(want, columns, " ")
              for (i = 1; i <= n; i++) if (!(columns[i] in at)) { print "no column " columns[i] > "/dev/stderr"; exit 2 }
              next }
    kind == "linux" && $at["windows"] != "-" { next }
    kind == "windows" && $at["windows"] == "-" { next }
    { line = ""
      for (i = 1; i <= n; i++) line = line (i > 1 ? " " : "") $at[columns[i]]
      print line }
' "$(dirname "$0")/../cmake/targets.txt"
