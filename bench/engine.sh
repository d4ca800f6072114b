#!/usr/bin/env bash
# In-process MD5 throughput by piece size: sumwise's engine beside libcrypto's
# EVP MD5 (and libgcrypt and Nettle when built in), repetitions interleaved at
# random, medians and ratios to libcrypto printed as a table; then cycles a
# byte of each engine kernel this CPU can run, and the kernel the engine chose
# in that process; then CHOICES separate starts of KernelChoice: which kernel
# each process chose, what the choice cost, and the calibration's ratios.
#
#   bench/engine.sh [BUILD_DIR] [REPETITIONS]
#   ARCH=i686 bench/engine.sh        the 32-bit x86 build, run natively
#
# Builds MD5Bench first: BUILD_DIR (default build-bench, for ARCH=i686
# build-bench-i686) is configured as a Release build with -DSUMWISE_BENCH=ON
# when it has no cache yet (for i686 with cmake/i686-linux-gnu.cmake, against
# the i386 libcrypto that .ci/deps unpacks). CORE (default 13) is the core the
# benchmark is pinned to; FILTER restricts the benchmarks (a Google Benchmark
# regex). Extra flags: BENCH_ARGS. CHOICES (default 200; 0: none) is the
# number of process starts timed for the choice.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
case ${ARCH:-host} in
host) build=${1:-$root/build-bench}; toolchain=() ;;
i686) build=${1:-$root/build-bench-i686}; toolchain=(--toolchain "$root/cmake/i686-linux-gnu.cmake") ;;
*) echo "ARCH is host or i686, not $ARCH" >&2; exit 1 ;;
esac
reps=${2:-20}
core=${CORE:-13}
bin=$build/bench/MD5Bench
if [ ! -e "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" "${toolchain[@]}" -DCMAKE_BUILD_TYPE=Release -DSUMWISE_BENCH=ON >/dev/null
fi
cmake --build "$build" --target MD5Bench KernelChoice -j8 >/dev/null

json=$(mktemp)
trap 'rm -f "$json"' EXIT
taskset -c "$core" "$bin" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.1 --benchmark_report_aggregates_only=true --benchmark_out_format=json \
    --benchmark_out="$json" --benchmark_filter="${FILTER:-.}" ${BENCH_ARGS:-} >/dev/null 2>&1 ||
    { echo "$bin failed" >&2; exit 1; }

python3 - "$json" "$reps" "${ARCH:-host}" "$core" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
ctx = data["context"]
print(f"# {ctx.get('date', '')}, {ctx.get('host_name', '')}, {sys.argv[3]} build, core {sys.argv[4]}, "
      f"clock at start {ctx.get('core clock (dependent adds, at start)', '?')} (multiply chain / add chain "
      f"{ctx.get('multiply chain / add chain (3 expected)', '?')}, 3 expected); "
      f"medians of {sys.argv[2]} interleaved repetitions")
print(f"# kernel chosen by the engine: {ctx.get('kernel chosen by the engine', '?')}")
med = {b["run_name"]: b for b in data["benchmarks"] if b.get("aggregate_name") == "median"}
order = ["sumwise", "openssl", "gcrypt", "nettle"]
sizes = sorted({int(n.split("/")[2]) for n in med if n.startswith(("Message/", "Stream/", "Paired/"))})

for shape in ("Message", "Stream"):
    print(f"\n{shape}: MB/s (plain means)" + "".join(f"{s:>10}" for s in sizes))
    for impl in order:
        cells = [med.get(f"{shape}/{impl}/{s}") for s in sizes]
        if any(cells):
            print(f"  {impl:24}" + "".join(f"{c['bytes_per_second'] / 1e6:10.1f}" if c else f"{'':10}" for c in cells))
    print(f"  {'paired: sumwise MB/s':24}" + "".join(
        f"{med[f'Paired/{shape}/{s}']['sumwise_MBps']:10.1f}" if f"Paired/{shape}/{s}" in med else f"{'':10}" for s in sizes))
    print(f"  {'paired: openssl MB/s':24}" + "".join(
        f"{med[f'Paired/{shape}/{s}']['openssl_MBps']:10.1f}" if f"Paired/{shape}/{s}" in med else f"{'':10}" for s in sizes))
    print(f"  {'paired: sumwise/openssl':24}" + "".join(
        f"{med[f'Paired/{shape}/{s}']['ratio']:10.3f}" if f"Paired/{shape}/{s}" in med else f"{'':10}" for s in sizes))

# One row per kernel the CPU can run, in MD5Bench's order, then the update calls.
order = ctx.get("kernels this host runs", "").split() + ["sumwise-update", "openssl-update"]
cycles = sorted(((n.split("/", 1)[1], b) for n, b in med.items() if n.startswith("Cycles/")),
                key=lambda c: order.index(c[0]) if c[0] in order else len(order))
if cycles:
    print("\nCycles per byte, 16 KiB (limit of the dependency chain: 4.5 scalar, 4.0 avx512)")
    print(f"  {'':24}{'fastest':>10}{'median':>10}   turn")
    for name, b in cycles:
        print(f"  {name:24}{b['cpb']:10.3f}{b['cpb_median']:10.3f}   (clock {b['GHz']:.2f} GHz)")
PY

choices=${CHOICES:-200}
[ "$choices" -gt 0 ] || exit 0
for _ in $(seq "$choices"); do taskset -c "$core" "$build/bench/KernelChoice"; done | python3 -c '
import collections, statistics, sys
rows = [line.split() for line in sys.stdin]
kernels = collections.Counter(r[0] for r in rows)
cost = sorted(float(r[1]) for r in rows)
vec = [float(r[2]) for r in rows if r[2] != "-"]
tie = [float(r[3]) for r in rows]
q = lambda v, f: sorted(v)[min(len(v) - 1, int(f * len(v)))]
print(f"\nThe choice in {len(rows)} separate processes: " + ", ".join(f"{k} {n}" for k, n in kernels.most_common()))
print(f"  cost of the choosing call, us: median {statistics.median(cost):.1f}, 90th {q(cost, 0.9):.1f}, max {cost[-1]:.1f}")
if vec:
    print(f"  calibration, scalar / avx512 time: median {statistics.median(vec):.3f}, min {min(vec):.3f}, max {max(vec):.3f}")
print(f"  calibration, scalar / scalar (a tie): median {statistics.median(tie):.4f}, 1st {q(tie, 0.01):.4f}, "
      f"99th {q(tie, 0.99):.4f}, min {min(tie):.4f}, max {max(tie):.4f}; at 1.05 or more: {sum(t >= 1.05 for t in tie)}")
'
