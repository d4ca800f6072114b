#!/usr/bin/env bash
# tools/dist.sh [OUTDIR]: every release file of the checked-out commit in
# OUTDIR (default dist/ at the top of the tree): a .deb per Linux target, a
# ZIP per Windows ABI, the source tarball sumwise_<version>.orig.tar.gz, and
# SHA256SUMS over them (sha256sum's format, sorted by name). Each target's
# release workflow preset is configured afresh, built and packaged (its
# package step) in build/<preset>; each .deb must pass lintian without errors
# or warnings (where lintian is installed).
# SOURCE_DATE_EPOCH is the time of the last commit unless the environment
# gives one, so runs of one commit in any folder at any time write the same
# bytes.
#
# A target whose preset is missing or whose build fails is reported and
# skipped; the others are still made, and the script then exits with 1.
# Build logs: build/dist-logs/<preset>.log.
set -euo pipefail
shopt -s nullglob

root=$(cd "$(dirname "$0")/.." && pwd)
# The release workflow presets, one package each: the host's and every
# target's of cmake/targets.txt.
mapfile -t table < <(python3 "$root/tools/targets.py")
[ ${#table[@]} -gt 0 ] || { echo "dist: error: no targets in cmake/targets.txt" >&2; exit 1; }
targets=(release "${table[@]}")
out=${1:-$root/dist}
mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$root"

export SOURCE_DATE_EPOCH=${SOURCE_DATE_EPOCH:-$(git log -1 --format=%ct)}
# The packaging does not depend on these; fixed all the same, for every tool
# a build step may start.
export TZ=UTC LC_ALL=C
umask 022
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
    echo "dist: warning: uncommitted changes; these are not the files of $(git rev-parse --short HEAD)" >&2
fi

presets=$(cmake --list-presets=workflow | sed -n 's/^  "\([^"]*\)".*/\1/p')
logs=$root/build/dist-logs
mkdir -p "$logs"
rm -f "$out"/sumwise_*.deb "$out"/sumwise-*.zip "$out"/sumwise_*.orig.tar.gz "$out"/SHA256SUMS
failed=()
for target in "${targets[@]}"; do
    if ! grep -qxF "$target" <<<"$presets"; then
        echo "dist: error: no workflow preset \"$target\" in CMakePresets.json: its package is not made" >&2
        failed+=("$target: no preset")
        continue
    fi
    log=$logs/$target.log
    binary=$root/build/$target  # every preset's binaryDir (cmake/BasePresets.json)
    echo "dist: $target"
    rm -f "$binary"/sumwise_*.deb "$binary"/sumwise-*.zip
    if ! cmake --workflow --preset "$target" --fresh </dev/null >"$log" 2>&1; then
        tail -n 30 "$log" >&2
        echo "dist: error: the $target workflow failed (log: $log)" >&2
        failed+=("$target: build failed")
        continue
    fi
    made=("$binary"/sumwise_*.deb "$binary"/sumwise-*.zip)
    if [ ${#made[@]} -ne 1 ]; then
        echo "dist: error: $target made ${#made[@]} packages, not 1: ${made[*]}" >&2
        failed+=("$target: ${#made[@]} packages")
        continue
    fi
    name=$(basename "${made[0]}")
    if [ -e "$out/$name" ]; then
        echo "dist: error: $target made $name, which an earlier target made too" >&2
        failed+=("$target: $name twice")
        continue
    fi
    if [[ $name == *.deb ]] && command -v lintian >/dev/null \
            && ! lintian --fail-on error,warning "${made[0]}" >>"$log" 2>&1; then
        tail -n 30 "$log" >&2
        echo "dist: error: lintian rejects $name (log: $log)" >&2
        failed+=("$target: lintian")
        continue
    fi
    cp "${made[0]}" "$out/"
    echo "dist: $target -> $name"
done

# The source tarball of the commit, for distributions: the orig tarball of the
# Debian source package (tools/debian-source.sh).
echo "dist: source"
if bash "$root/tools/debian-source.sh" --orig "$out" HEAD </dev/null >"$logs/source.log" 2>&1; then
    echo "dist: source -> $(cd "$out" && echo sumwise_*.orig.tar.gz)"
else
    cat "$logs/source.log" >&2
    echo "dist: error: no source tarball (log: $logs/source.log)" >&2
    failed+=("source tarball")
fi

cd "$out"
files=(sumwise_*.deb sumwise-*.zip sumwise_*.orig.tar.gz)
echo "dist: ${#files[@]} release files in $out"
if [ ${#files[@]} -gt 0 ]; then
    printf '%s\n' "${files[@]}" | sort | xargs sha256sum >SHA256SUMS
    for file in "${files[@]}" SHA256SUMS; do
        printf '  %9d  %s\n' "$(stat -c %s "$file")" "$file"
    done
fi
if [ ${#failed[@]} -gt 0 ]; then
    printf 'dist: not made: %s\n' "${failed[@]}" >&2
    exit 1
fi
