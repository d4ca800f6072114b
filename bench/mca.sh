#!/usr/bin/env bash
# Cycles a block of a kernel's block loop, simulated by llvm-mca on LLVM's
# scheduling models: the kernel cross-compiled for TARGET, its block loop (the
# longest loop of the kernel's function) cut out of the assembly, and run
# through llvm-mca for each model. For processors we cannot run on; no figure
# from qemu is a speed.
#
#   bench/mca.sh TARGET [KERNEL]
#     TARGET  x86_64 i686 aarch64 armhf ppc64el s390x riscv64 mips64el
#     KERNEL  portable (default), amd64 (x86_64), i386 (i686), avx512 (x86_64,
#             i686; on the models that have AVX-512: icelake-server skylake-avx512)
#   CXX="g++ clang++"   compilers, the target's GCC cross compiler or clang --target
#   OPT="-O3"           optimisation levels (the release builds at -O3)
#   MCPU="..."          the models (default: those LLVM 14 has for TARGET)
#   REV=main            the kernel's source at a git revision instead of the work tree
#   ITERATIONS=200      blocks simulated
#
# Two figures a row. "dependent": llvm-mca told that every load may depend on
# every earlier store (-noalias=false), which is how a kernel that keeps its
# state in memory between blocks behaves: the next block's loads of the
# chaining words wait for this block's stores. "free": llvm-mca's default,
# loads independent of stores, which lets a next block start early whenever
# the state goes through memory; the two agree for a loop without stores. The
# limit of MD5's dependency chain is 288 cycles a block where each operation
# of a step takes one cycle.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
target=${1:?usage: bench/mca.sh TARGET [KERNEL]}
kernel=${2:-portable}
iterations=${ITERATIONS:-200}
mca=$(command -v llvm-mca-14 || echo /usr/lib/llvm-14/bin/llvm-mca)

# TARGET: GCC triple, llvm-mca triple, comment leader of the assembly, models.
case $target in
x86_64) triple=x86_64-linux-gnu mtriple=x86_64 comment='#' models="znver3 znver2 skylake" ;;
i686) triple=i686-linux-gnu mtriple=i686 comment='#' models="znver3 znver2 skylake" ;;
aarch64)
    triple=aarch64-linux-gnu mtriple=aarch64 comment=//
    models="cortex-a57 ampere1 apple-a14 exynos-m5 thunderx2t99 thunderx3t110 tsv110 a64fx cortex-a55"
    ;;
armhf) triple=arm-linux-gnueabihf mtriple=armv7a comment=@ models="cortex-a57 cortex-a9 swift" ;;
ppc64el) triple=powerpc64le-linux-gnu mtriple=powerpc64le comment='#' models="pwr8 pwr9 pwr10" ;;
s390x) triple=s390x-linux-gnu mtriple=s390x comment='#' models="z13 z14 z15" ;;
riscv64) triple=riscv64-linux-gnu mtriple=riscv64 comment='#' models="sifive-u74 rocket-rv64" ;;
mips64el) triple=mips64el-linux-gnuabi64 mtriple=mips64el comment='#' models="mips64r2" ;;
*) echo "unknown target $target" >&2; exit 1 ;;
esac
case $kernel in
portable) source=src/MD5/MD5Block.cpp function=MD5TransformPortable ;;
amd64) source=src/MD5/MD5BlockAmd64.cpp function=MD5TransformAmd64 ;;
i386) source=src/MD5/MD5BlockI386.cpp function=MD5TransformI386 ;;
avx512)
    source=src/MD5/MD5BlockAvx512.cpp function=MD5TransformAvx512
    models="icelake-server skylake-avx512"  # llvm-mca would also take those without it
    ;;
*) echo "unknown kernel $kernel" >&2; exit 1 ;;
esac
models=${MCPU:-$models}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
src=$root/$source
if [ -n "${REV:-}" ]; then
    # The kernel of another revision, beside this tree's headers and its own.
    mkdir -p "$work/src"
    git -C "$root" show "$REV:$source" >"$work/src/kernel.cpp"
    for header in $(git -C "$root" ls-tree --name-only "$REV" src/MD5/ | grep -E '\.(h|inc)$'); do
        git -C "$root" show "$REV:$header" >"$work/src/$(basename "$header")"
    done
    src=$work/src/kernel.cpp
fi

printf '%-9s %-8s %-4s %-9s %-14s %10s %8s %10s\n' target compiler opt kernel model dependent free "cycles/B"
for cxx in ${CXX:-g++ clang++}; do
    case $cxx in
    g++) compile=("$triple-g++") ;;
    clang++) compile=(clang++ --target="$triple") ;;
    *) compile=("$cxx") ;;
    esac
    for opt in ${OPT:--O3}; do
        asm=$work/kernel.s
        "${compile[@]}" -std=c++20 "$opt" -DNDEBUG -fPIE -I"$(dirname "$src")" -I"$root/src/MD5" \
            -I"$root/include" -S -o "$asm" "$src"
        # The block loop: within the kernel's function, the longest stretch of
        # instructions from a label to a branch back to it.
        python3 - "$asm" "$function" "$comment" >"$work/loop.s" <<'PY'
import re, sys
path, function, comment = sys.argv[1:]
lines = open(path).read().splitlines()
start = next(i for i, l in enumerate(lines) if re.match(rf"^_?\S*{function}\S*:", l))
end = next((i for i in range(start + 1, len(lines)) if re.match(r"^\s*\.(size|cfi_endproc)\b", lines[i])), len(lines))
body = []  # (label or None, instruction or None)
for l in lines[start + 1:end]:
    l = l.split(comment, 1)[0].strip()
    m = re.match(r"^([.$\w]+):\s*(.*)$", l)
    if m:
        body.append((m.group(1), None))
        l = m.group(2)
    if l and not l.startswith("."):
        body.append((None, l))
best = []
for i, (label, _) in enumerate(body):
    if label is None:
        continue
    for j in range(i + 1, len(body)):
        insn = body[j][1]
        # A numeric local label N (inline asm) is branched to as Nb.
        name = label + "b" if label.isdigit() else label
        if insn and re.search(rf"(?<![\w.$]){re.escape(name)}(?![\w.$])", insn):
            loop = [x for _, x in body[i:j + 1] if x]
            if len(loop) > len(best):
                best = loop
print("\n".join(best))
PY
        [ -s "$work/loop.s" ] || { echo "no loop found in $function ($cxx $opt)" >&2; exit 1; }
        # ARM: GCC's default is Thumb-2, clang's the ARM state.
        triple_mca=$mtriple
        if [ "$target" = armhf ]; then
            if grep -q '^\s*\.thumb' "$asm"; then triple_mca=thumbv7a; fi
            sed -i '1i .syntax unified' "$work/loop.s"
        fi
        for model in $models; do
            cycles() {
                "$mca" -mtriple="$triple_mca" -mcpu="$model" -iterations="$iterations" "$@" "$work/loop.s" \
                    2>"$work/mca.err" | awk '/^Total Cycles:/ {print $3}' || true
            }
            dependent=$(cycles -noalias=false)
            free=$(cycles)
            if [ -z "$dependent" ]; then
                echo "llvm-mca failed for $model: $(head -3 "$work/mca.err")" >&2
                continue
            fi
            awk -v t="$target" -v c="$cxx" -v o="$opt" -v k="$kernel" -v m="$model" -v d="$dependent" \
                -v f="$free" -v n="$iterations" \
                'BEGIN { printf "%-9s %-8s %-4s %-9s %-14s %10.1f %8.1f %10.2f\n", t, c, o, k, m, d / n, f / n, d / n / 64 }'
        done
    done
done
