#!/usr/bin/env bash
# In-process MD5 throughput by piece size: sumwise's engine beside libcrypto's
# EVP MD5 (and libgcrypt and Nettle when built in), repetitions interleaved at
# random, medians and ratios to libcrypto printed as a table.
#
#   bench/engine.sh [BUILD_DIR] [REPETITIONS]
#
# BUILD_DIR defaults to build-bench (configure it with -DSUMWISE_BENCH=ON);
# CORE (default 13) is the core the benchmark is pinned to; FILTER restricts
# the benchmarks (a Google Benchmark regex). Extra flags: BENCH_ARGS.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
reps=${2:-20}
core=${CORE:-13}
bin=$build/bench/MD5Bench
[ -x "$bin" ] || { echo "no $bin: configure with -DSUMWISE_BENCH=ON and build MD5Bench" >&2; exit 1; }

json=$(mktemp)
trap 'rm -f "$json"' EXIT
taskset -c "$core" "$bin" --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
    --benchmark_min_time=0.1 --benchmark_report_aggregates_only=true --benchmark_out_format=json \
    --benchmark_out="$json" --benchmark_filter="${FILTER:-.}" ${BENCH_ARGS:-} >/dev/null 2>&1 ||
    { echo "$bin failed" >&2; exit 1; }

python3 - "$json" "$reps" <<'PY'
import json, sys
data = json.load(open(sys.argv[1]))
ctx = data["context"]
print(f"# {ctx.get('date', '')}  core clock {ctx.get('core clock (dependent adds)', '?')}  "
      f"medians of {sys.argv[2]} interleaved repetitions")
order = ["sumwise", "openssl", "gcrypt", "nettle", "portable", "amd64"]
rows = {}
for b in data["benchmarks"]:
    if b.get("aggregate_name") != "median":
        continue
    shape, impl, size = b["run_name"].split("/")
    rows[(shape, int(size), impl)] = (b["bytes_per_second"] / 1e6, b.get("cpb", 0.0))
print(f"{'shape':8} {'size':>8} {'impl':9} {'MB/s':>8} {'cpb':>6} {'vs openssl':>10}")
for (shape, size, impl), (mbs, cpb) in sorted(rows.items(), key=lambda kv: (kv[0][0] == "Kernel", kv[0][0], kv[0][1], order.index(kv[0][2]))):
    base = rows.get((shape, size, "openssl"))
    ratio = f"{mbs / base[0]:10.3f}" if base else f"{'':10}"
    print(f"{shape:8} {size:8} {impl:9} {mbs:8.1f} {cpb:6.2f} {ratio}")
PY
