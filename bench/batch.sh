#!/usr/bin/env bash
# Many messages at once, pinned to one core: bench/Batch.cpp (MD5DigestMany
# and MD5UpdateMany against libcrypto's plain single-stream MD5() over the
# same messages, in the same process) and bench/go/minio.go (the same shapes
# through Debian's golang-github-minio-md5-simd-dev, a black-box baseline),
# each RUNS times (default 3) in turn on CORE (default 13); prints one
# Markdown table of the medians: sumwise's and libcrypto's MB/s, their
# ratio (with the range of the runs), minio's MB/s and sumwise over minio;
# then the ratio to libcrypto with each batch form this host runs forced
# (`Batch FORM`, RUNS times each), the AVX2 and SSE2 rows of the first table
# coming from the widest form of each.
#
#   bench/batch.sh [BUILD_DIR]
#
# BUILD_DIR (default build-bench) is configured as a Release build with
# -DSUMWISE_BENCH=ON when it has no cache yet. The Go program is built
# offline in GOPATH mode from /usr/share/gocode (what Debian's Go packages
# install); without Go or the minio package its columns stay empty.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
core=${CORE:-13}
runs=${RUNS:-3}
if [ ! -e "$build/CMakeCache.txt" ]; then
    cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DSUMWISE_BENCH=ON >/dev/null
fi
cmake --build "$build" --target Batch -j6 >/dev/null
minio=""
if command -v go >/dev/null && [ -d /usr/share/gocode/src/github.com/minio/md5-simd ]; then
    mkdir -p "$build/go"
    (cd "$root/bench/go" && GOPATH=/usr/share/gocode GO111MODULE=off GOPROXY=off GOFLAGS= \
        GOCACHE="$build/go/cache" go build -o "$build/go/minio" minio.go)
    minio=$build/go/minio
fi

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
forms=$(taskset -c "$core" "$build/bench/Batch" --forms | tr "\n" " ")
echo "# $(date -u '+%Y-%m-%d %H:%M UTC'), core $core, $runs runs; load at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq "$runs"); do
    taskset -c "$core" "$build/bench/Batch" >"$out/sumwise.$run"
    [ -z "$minio" ] || taskset -c "$core" "$minio" >"$out/minio.$run"
    for form in $forms avx2 sse2; do
        taskset -c "$core" "$build/bench/Batch" "$form" >"$out/form-$form.$run" 2>/dev/null || rm -f "$out/form-$form.$run"
    done
done
echo "# load at end: $(cut -d' ' -f1-3 /proc/loadavg); forms this host runs: ${forms:-none} (engine's choice: first table)"
python3 - "$out" "$forms" <<'PY'
import glob, os, statistics, sys
out, forms = sys.argv[1], sys.argv[2].split()
def read(prefix):
    runs = []
    for path in sorted(glob.glob(os.path.join(out, prefix + ".*"))):
        runs.append({f[0]: [float(x) for x in f[1:]] for f in (l.split("\t") for l in open(path)) if f[0]})
    return runs
med = lambda v: statistics.median(v)
rows = [("32x4KiB", "32 x 4 KiB"), ("96x64KiB", "96 x 64 KiB"), ("96x1MiB", "96 x 1 MiB (beyond the last-level cache)"),
        ("16x1MiB-stream", "16 x 1 MiB streamed through `MD5UpdateMany` in 64 KiB pieces"),
        ("1024xlog", "1,024 messages, lengths log-uniform from 1 B to 64 KiB"), ("6144x1KiB", "6,144 x 1 KiB"),
        ("98304x64B", "98,304 x 64 B"), ("1x16MiB", "1 x 16 MiB"), ("1x16MiB-update", "1 x 16 MiB, against `MD5Update`")]
sumwise, minio = read("sumwise"), read("minio")
def cells(runs, key, label):
    vals = [r[key] for r in runs if key in r]
    if not vals:
        return None
    ratios = [v[2] for v in vals]
    return (f"| {label} | {med([v[0] for v in vals]):.0f} | {med([v[1] for v in vals]):.0f} | "
            f"{med(ratios):.2f} ({min(ratios):.2f}–{max(ratios):.2f}) |", med([v[0] for v in vals]))
print("\n| batch | sumwise MB/s | libcrypto MB/s (`MD5Update` for its row) | sumwise / reference (range) | minio MB/s | sumwise / minio |")
print("|---|---|---|---|---|---|")
def line(runs, key, label):
    c = cells(runs, key, label)
    if c is None:
        return
    text, ours = c
    m = [r[key][0] for r in minio if key in r]
    tail = f" {med(m):.0f} | {ours / med(m):.2f} |" if m and not key.endswith("-update") else " | |"
    print(text + tail)
for key, label in rows:
    line(sumwise, key, label)
for isa in ("avx2", "sse2"):
    forced = read("form-" + isa)
    if forced:
        line(forced, "32x4KiB", f"{isa.upper()} only (forced), 32 x 4 KiB")
    else:
        print(f"| {isa.upper()} only (forced), 32 x 4 KiB | not built or not run here | | | | |")
if forms:
    print("\nsumwise / libcrypto with each form forced (median of the runs):\n")
    print("| batch | " + " | ".join(forms) + " |")
    print("|---|" + "---|" * len(forms))
    tables = {f: read("form-" + f) for f in forms}
    for key, label in rows:
        cellsf = []
        for f in forms:
            vals = [r[key][2] for r in tables[f] if key in r]
            cellsf.append(f"{med(vals):.2f}" if vals else "")
        print(f"| {label} | " + " | ".join(cellsf) + " |")
PY
