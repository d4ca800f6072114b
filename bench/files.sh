#!/usr/bin/env bash
# Digesting a large file: sumwise against md5sum and `openssl md5`, in
# interleaved rounds, pinned to two cores (sumwise reads ahead in a second
# thread; the peers have one); beside them the engine alone on the same bytes
# in memory (InMemory). Then start-up time, `sumwise -sabc` against
# `md5sum /dev/null`, and a 4 KiB file. Prints medians of wall, user and
# system time, peak RSS and the ratios.
#
#   bench/files.sh [BUILD_DIR]
#
# BUILD_DIR (default build-bench, configured with -DSUMWISE_BENCH=ON) supplies
# RunTimes, InMemory, Evict and, unless SUMWISE is set, the sumwise binary.
# Environment:
#   SUMWISE       space-separated sumwise binaries to compare, each PATH or
#                 LABEL=PATH (default: BUILD_DIR/src/Sumwise/sumwise)
#   FILE          the test file (default /dev/shm/sumwise-bench-1GiB, or
#                 BUILD_DIR/sumwise-bench-1GiB with UNCACHED=1; made of random
#                 bytes when missing, kept for later runs)
#   SIZE_MIB      its size when it has to be made (default 1024)
#   UNCACHED      1: the file is dropped from the page cache before every run
#                 (it must then be on a disk, not tmpfs)
#   ROUNDS        file rounds (default 7); STARTS start-up rounds of 50 runs
#                 each (default 10; 0: none); CORES the cores to pin to
#                 (default 13,14)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
uncached=${UNCACHED:-0}
if [ "$uncached" = 1 ]; then file=${FILE:-$build/sumwise-bench-1GiB}; else file=${FILE:-/dev/shm/sumwise-bench-1GiB}; fi
size_mib=${SIZE_MIB:-1024}
rounds=${ROUNDS:-7}
starts=${STARTS:-10}
cores=${CORES:-13,14}
runtimes=$build/bench/RunTimes
inmemory=$build/bench/InMemory
evict=$build/bench/Evict
for tool in "$runtimes" "$inmemory" "$evict"; do
    [ -x "$tool" ] || { echo "no $tool: configure with -DSUMWISE_BENCH=ON and build it" >&2; exit 1; }
done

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
if [ "$uncached" = 1 ]; then
    [ "$(stat -f -c %T "$file")" != tmpfs ] || { echo "$file is on tmpfs: it cannot leave the page cache" >&2; exit 1; }
    sync
fi
cat "$file" >/dev/null  # in the page cache (tmpfs: always) for the checks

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
small=$(mktemp)
trap 'rm -f "$results" "$small"' EXIT
head -c 4096 /dev/urandom >"$small"
n=${#names[@]}
for ((r = 0; r < rounds; r++)); do
    for ((j = 0; j < n; j++)); do
        k=$(((j + r) % n))  # a different tool leads each round
        left=0
        if [ "$uncached" = 1 ]; then read -r left _ < <("$evict" "$file"); fi
        # shellcheck disable=SC2086
        echo "file ${names[$k]} $(taskset -c "$cores" "$runtimes" 1 ${commands[$k]}) $left" >>"$results"
    done
    # The engine alone: seconds for the bytes once they are in memory.
    read -r mapped cached digest < <(taskset -c "$cores" "$inmemory" "$file")
    [ "$(echo "$digest" | tr 'A-F' 'a-f')" = "$expected" ] || { echo "InMemory disagrees: $digest" >&2; exit 1; }
    echo "memory engine $mapped $cached" >>"$results"
done
for ((r = 0; r < starts; r++)); do
    for i in "${!paths[@]}"; do
        echo "start ${labels[$i]} $(taskset -c "$cores" "$runtimes" 50 "${paths[$i]}" -sabc) 0" >>"$results"
        echo "small ${labels[$i]} $(taskset -c "$cores" "$runtimes" 50 "${paths[$i]}" "$small") 0" >>"$results"
    done
    echo "start md5sum $(taskset -c "$cores" "$runtimes" 50 md5sum /dev/null) 0" >>"$results"
    echo "small md5sum $(taskset -c "$cores" "$runtimes" 50 md5sum "$small") 0" >>"$results"
done

python3 - "$results" "$file" "$rounds" "$starts" "$uncached" "$cores" "${names[@]}" <<'PY'
import statistics as st, sys, os
results, path, rounds, starts, uncached, cores, names = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]), sys.argv[5] == "1", sys.argv[6], sys.argv[7:]
rows, memory = {}, []
for line in open(results):
    fields = line.split()
    if fields[0] == "memory":
        memory.append((float(fields[2]), float(fields[3])))
        continue
    kind, name, wall, wmin, user, sys_, rss, failed, left = fields
    rows.setdefault((kind, name), []).append((float(wall), float(wmin), float(user), float(sys_), int(rss), int(failed), int(left)))
if any(r[5] for v in rows.values() for r in v):
    print("warning: some runs exited with a non-zero status")
state = "dropped from the page cache before each run" if uncached else "cached"
print(f"# {os.uname().nodename}, {path}: {os.path.getsize(path) / 2**20:.0f} MiB, {state}; "
      f"medians of {rounds} interleaved rounds on cores {cores}")
if uncached:
    pages = max(r[6] for k, v in rows.items() if k[0] == "file" for r in v)
    print(f"# at most {pages} pages were still cached after an eviction")
w = max(10, max(len(n) for n in names) + 2)
print(f"{'':{w}}{'wall s':>9}{'user s':>9}{'sys s':>9}{'peak RSS':>11}")
med = {}
for name in names:
    v = rows[("file", name)]
    med[name] = st.median(r[0] for r in v)
    print(f"{name:{w}}{med[name]:9.3f}{st.median(r[2] for r in v):9.3f}{st.median(r[3] for r in v):9.3f}"
          f"{max(r[4] for r in v) / 1024:8.1f} MiB")
engine = st.median(m[0] for m in memory)
cached = st.median(m[1] for m in memory)
print(f"{'engine':{w}}{engine:9.3f}   the engine alone on the bytes in memory (InMemory: the mapped file in 1024-byte pieces)")
print(f"{'':{w}}{cached:9.3f}   the same, 128 KiB at a time copied into a cached buffer, the copying not timed")
best = min(med["md5sum"], med["openssl"])
for name in names[:-2]:
    print(f"{name}: {best / med[name]:.3f}x the faster of md5sum and openssl md5 "
          f"(md5sum {med['md5sum'] / med[name]:.3f}x, openssl {med['openssl'] / med[name]:.3f}x); "
          f"wall {med[name] / engine:.3f}x the engine's time in memory ({med[name] / cached:.3f}x from the cache)")
if starts:
    print(f"\nstart-up, {starts} rounds of 50 runs: median of round medians (fastest run), peak RSS")
    for kind in ("start", "small"):
        for name in names[:-2] + ["md5sum"]:
            v = rows[(kind, name)]
            what = "a 4 KiB file" if kind == "small" else "/dev/null" if name == "md5sum" else "-sabc"
            print(f"{name:{w}}{st.median(r[0] for r in v) * 1e3:8.3f} ms ({min(r[1] for r in v) * 1e3:.3f} ms)"
                  f"{max(r[4] for r in v) / 1024:8.1f} MiB   ({what})")
PY
