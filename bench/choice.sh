#!/usr/bin/env bash
# The timed choice's method on stand-in kernels of known relative cost, in
# many separate process starts, with the other cores loaded: for each GAIN
# (per mille: the "base" stand-in is the scalar kernel plus a chain of adds
# of GAIN per mille of its cycles, the other the scalar kernel alone; see
# bench/Choice.cpp) and each METHOD ("now", the engine's MD5TimeTurns, and
# "before", fastest of four alternating turns of 1 KiB, the method it
# replaced), STARTS starts of `KernelChoice standin GAIN METHOD` pinned to
# CORE, the methods and gains taken in turn. Prints, per gain and method,
# how often the faster stand-in was taken (right where GAIN >= 60, wrong
# where GAIN <= 40 at the engine's 5 % margin), the ratios measured and the
# cost in microseconds; then the true ratio (`KernelChoice truth`).
#
#   bench/choice.sh [BUILD_DIR]
#
# BUILD_DIR (default build-bench) is configured as a Release build with
# -DSUMWISE_BENCH=ON when it has no cache yet. CORE (default 13); STARTS
# (default 300); GAINS (default "65 0"); LOAD (default 1): a neighbour's
# work (`KernelChoice load`, the scalar kernel over 64 MiB and sorting) on
# every other core at nice 19, so that it takes what the machine's other
# users leave, ended with the run; LOAD=0 for none. SAME=1 adds a
# neighbour on CORE itself, at the same priority, that wakes every 20 us or
# so for about 20 us of work (`KernelChoice load SECONDS bursts`): it
# preempts the choice at random points and leaves the caches its own.
# SPELL=N (a power of two) gives the faster stand-in busy turns, half of
# them, each 25 % longer, in spells of 2N turns on average (`KernelChoice
# standin`).
#
# BATCH=1 times the engine's batch choice instead, under the same loads:
# STARTS starts of `KernelChoice batch`, each a process whose first
# MD5DigestMany chooses; prints how often each form was chosen, the
# choice's cost in microseconds (the first call over the second, and the
# choice alone made again, warm) and the calibration's ratios (each form's
# time over the chosen one's); then, on x86-64 with AVX2, the same starts of
# `KernelChoice batch three`: the cost of a choice of three candidates (two
# matches, as where AVX-512 runs), of forms this host runs.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
core=${CORE:-13}
starts=${STARTS:-300}
gains=${GAINS:-65 0}
if [ ! -e "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUMWISE_BENCH=ON >/dev/null
fi
cmake --build "$build" --target KernelChoice -j6 >/dev/null
bin=$build/bench/KernelChoice

loads=()
stop_loads() { for pid in "${loads[@]}"; do kill "$pid" 2>/dev/null || true; done; }
trap stop_loads EXIT
if [ "${LOAD:-1}" = 1 ]; then
    for other in $(seq 0 $(($(nproc) - 1))); do
        [ "$other" = "$core" ] && continue
        nice -n 19 taskset -c "$other" "$bin" load 3600 &
        loads+=($!)
    done
    sleep 1
fi
if [ "${SAME:-0}" = 1 ]; then
    taskset -c "$core" "$bin" load 3600 bursts &
    loads+=($!)
fi

if [ "${BATCH:-0}" = 1 ]; then
    echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), core $core (LOAD=${LOAD:-1} SAME=${SAME:-0}), $starts starts of the batch choice, load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
    out=$(mktemp)
    three=$(mktemp)
    for _ in $(seq "$starts"); do
        taskset -c "$core" "$bin" batch
        taskset -c "$core" "$bin" batch three >>"$three" 2>/dev/null || true
    done >"$out"
    echo "# load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
    python3 - "$out" <<'PY'
import collections, statistics, sys
chosen, cost, warm, ratios = collections.Counter(), [], [], collections.defaultdict(list)
for line in open(sys.argv[1]):
    form, us, again, *rest = line.split()
    chosen[form] += 1
    cost.append(float(us))
    warm.append(float(again))
    for r in rest:
        if "=" in r:
            name, value = r.split("=")
            ratios[name].append(float(value))
q = lambda v, f: sorted(v)[min(len(v) - 1, int(f * len(v)))]
print("chosen: " + ", ".join(f"{form} {n}" for form, n in chosen.most_common()))
for what, v in (("first call's extra time", cost), ("the choice again, warm", warm)):
    print(f"{what}, us: median {statistics.median(v):.1f}, 90th {q(v, .9):.1f}, 99th {q(v, .99):.1f}, max {max(v):.1f}")
for name, v in sorted(ratios.items()):
    print(f"calibration, {name} over the chosen: 1st {q(v, .01):.4f}, median {statistics.median(v):.4f}, 99th {q(v, .99):.4f}")
PY
    if [ -s "$three" ]; then
        python3 - "$three" <<'PY'
import collections, statistics, sys
rows = [line.split() for line in open(sys.argv[1])]
chosen = collections.Counter(r[0] for r in rows)
cost = sorted(float(r[1]) for r in rows)
q = lambda v, f: v[min(len(v) - 1, int(f * len(v)))]
print("three candidates (Sse2x3, Avx2x2, Avx2x3 as base, AVX2, AVX-512): chosen: "
      + ", ".join(f"{form} {n}" for form, n in chosen.most_common())
      + f"; the timing, us: median {statistics.median(cost):.1f}, 90th {q(cost, .9):.1f}, 99th {q(cost, .99):.1f}")
PY
    fi
    rm -f "$out" "$three"
    exit 0
fi

echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), core $core (LOAD=${LOAD:-1} SAME=${SAME:-0} SPELL=${SPELL:-0}), $starts starts each, load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
out=$(mktemp)
for _ in $(seq "$starts"); do
    for gain in $gains; do
        for method in now before; do
            echo "$gain $(taskset -c "$core" "$bin" standin "$gain" "$method" ${SPELL:-})"
        done
    done
done >"$out"
echo "# load at end: $(cut -d' ' -f1-3 /proc/loadavg)"
python3 - "$out" <<'PY'
import collections, statistics, sys
rows = collections.defaultdict(list)
for line in open(sys.argv[1]):
    gain, method, took, ratio, turns, cost = line.split()
    rows[(int(gain), method)].append((int(took), float(ratio), int(turns), float(cost)))
q = lambda v, f: sorted(v)[min(len(v) - 1, int(f * len(v)))]
print(f"{'gain':>6} {'method':>7} {'starts':>6} {'took fast':>9} {'wrong':>7}   ratio: 1st, median, 99th (min, max)"
      f"   turns: median (max)   cost, us: median, 90th, max")
for (gain, method), r in sorted(rows.items(), key=lambda kv: (-kv[0][0], kv[0][1])):
    took = sum(t for t, *_ in r)
    right = 1 if gain >= 60 else 0 if gain <= 40 else None
    wrong = "-" if right is None else f"{100 * sum(t != right for t, *_ in r) / len(r):.1f} %"
    ratio = [x for _, x, _, _ in r]
    turns = [t for _, _, t, _ in r]
    cost = [c for *_, c in r]
    print(f"{gain:>6} {method:>7} {len(r):>6} {took:>9} {wrong:>7}   {q(ratio, .01):.4f}, {statistics.median(ratio):.4f}, "
          f"{q(ratio, .99):.4f} ({min(ratio):.4f}, {max(ratio):.4f})   {statistics.median(turns):.0f} ({max(turns)})"
          f"   {statistics.median(cost):.1f}, {q(cost, .9):.1f}, {max(cost):.1f}")
PY
rm -f "$out"
stop_loads
loads=()
for gain in $gains; do
    [ "$gain" -gt 0 ] && taskset -c "$core" "$bin" truth "$gain"
done
