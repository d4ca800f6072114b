#!/usr/bin/env bash
# Digesting a large cached file: sumwise against md5sum and `openssl md5`, in
# interleaved rounds, pinned to one core; then start-up time, `sumwise -sabc`
# against `md5sum /dev/null`. Prints medians, ratios and peak RSS.
#
#   bench/files.sh [BUILD_DIR]
#
# BUILD_DIR (default build-bench, configured with -DSUMWISE_BENCH=ON) supplies
# RunTimes and, unless SUMWISE is set, the sumwise binary. Environment:
#   SUMWISE       space-separated sumwise binaries to compare, each PATH or
#                 LABEL=PATH (default: BUILD_DIR/src/Sumwise/sumwise)
#   FILE          the test file (default /dev/shm/sumwise-bench-1GiB, made of
#                 random bytes when missing, kept for later runs)
#   SIZE_MIB      its size when it has to be made (default 1024)
#   ROUNDS        file rounds (default 7); STARTS start-up rounds of 50 runs
#                 each (default 10); CORE the core to pin to (default 13)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
file=${FILE:-/dev/shm/sumwise-bench-1GiB}
size_mib=${SIZE_MIB:-1024}
rounds=${ROUNDS:-7}
starts=${STARTS:-10}
core=${CORE:-13}
runtimes=$build/bench/RunTimes
[ -x "$runtimes" ] || { echo "no $runtimes: configure with -DSUMWISE_BENCH=ON and build RunTimes" >&2; exit 1; }

labels=() paths=()
for entry in ${SUMWISE:-sumwise=$build/src/Sumwise/sumwise}; do
    if [[ $entry == *=* ]]; then labels+=("${entry%%=*}") paths+=("${entry#*=}"); else labels+=("sumwise") paths+=("$entry"); fi
    [ -x "${paths[-1]}" ] || { echo "no sumwise at ${paths[-1]}" >&2; exit 1; }
done
[ "${#labels[@]}" -gt 1 ] && for i in "${!labels[@]}"; do [ "${labels[$i]}" = sumwise ] && labels[$i]="sumwise$i"; done

if [ ! -f "$file" ] || [ "$(stat -c %s "$file")" -ne $((size_mib * 1048576)) ]; then
    echo "making $file ($size_mib MiB of random bytes)" >&2
    head -c $((size_mib * 1048576)) /dev/urandom >"$file.tmp" && mv "$file.tmp" "$file"
fi
cat "$file" >/dev/null  # in the page cache (tmpfs: always)

# All tools must agree on the digest before any timing counts.
expected=$(md5sum "$file" | cut -d' ' -f1)
[ "$(openssl md5 "$file" | sed 's/.*= //')" = "$expected" ] || { echo "openssl md5 disagrees" >&2; exit 1; }
for i in "${!paths[@]}"; do
    got=$("${paths[$i]}" "$file" | tr -d '\r' | sed 's/.*) = //' | tr 'A-F' 'a-f')
    [ "$got" = "$expected" ] || { echo "${labels[$i]} disagrees: $got, not $expected" >&2; exit 1; }
done

names=("${labels[@]}" md5sum openssl)
commands=()
for p in "${paths[@]}"; do commands+=("$p $file"); done
commands+=("md5sum $file" "openssl md5 $file")

results=$(mktemp)
trap 'rm -f "$results"' EXIT
n=${#names[@]}
for ((r = 0; r < rounds; r++)); do
    for ((j = 0; j < n; j++)); do
        k=$(((j + r) % n))  # a different tool leads each round
        # shellcheck disable=SC2086
        echo "file ${names[$k]} $(taskset -c "$core" "$runtimes" 1 ${commands[$k]})" >>"$results"
    done
done
for ((r = 0; r < starts; r++)); do
    for i in "${!paths[@]}"; do
        echo "start ${labels[$i]} $(taskset -c "$core" "$runtimes" 50 "${paths[$i]}" -sabc)" >>"$results"
    done
    echo "start md5sum $(taskset -c "$core" "$runtimes" 50 md5sum /dev/null)" >>"$results"
done

python3 - "$results" "$file" "$rounds" "$starts" "${names[@]}" <<'PY'
import statistics as st, sys, os
results, path, rounds, starts, names = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], sys.argv[5:]
rows = {}
for line in open(results):
    kind, name, wall, wmin, user, sys_, rss, failed = line.split()
    rows.setdefault((kind, name), []).append((float(wall), float(wmin), float(user), float(sys_), int(rss), int(failed)))
if any(r[5] for v in rows.values() for r in v):
    print("warning: some runs exited with a non-zero status")
print(f"# {os.uname().nodename}, {path}: {os.path.getsize(path) / 2**20:.0f} MiB; medians of {rounds} interleaved rounds")
w = max(10, max(len(n) for n in names) + 2)
print(f"{'':{w}}{'wall s':>9}{'user s':>9}{'sys s':>9}{'peak RSS':>11}")
med = {}
for name in names:
    v = rows[("file", name)]
    med[name] = st.median(r[0] for r in v)
    print(f"{name:{w}}{med[name]:9.3f}{st.median(r[2] for r in v):9.3f}{st.median(r[3] for r in v):9.3f}"
          f"{max(r[4] for r in v) / 1024:8.1f} MiB")
best = min(med["md5sum"], med["openssl"])
for name in names[:-2]:
    print(f"{name}: {best / med[name]:.3f}x the faster of md5sum and openssl md5 "
          f"(md5sum {med['md5sum'] / med[name]:.3f}x, openssl {med['openssl'] / med[name]:.3f}x)")
print(f"\nstart-up, {starts} rounds of 50 runs: median of round medians (fastest run), peak RSS")
for name in names[:-2] + ["md5sum"]:
    v = rows[("start", name)]
    print(f"{name:{w}}{st.median(r[0] for r in v) * 1e3:8.3f} ms ({min(r[1] for r in v) * 1e3:.3f} ms)"
          f"{max(r[4] for r in v) / 1024:8.1f} MiB" + ("   (md5sum /dev/null)" if name == "md5sum" else "   (-sabc)"))
PY
