#!/usr/bin/env bash
# tools/debian-source.sh [--orig] [OUTDIR [COMMIT]]: the Debian source package
# of COMMIT (default HEAD) in OUTDIR (default build/debian-source):
#
#   sumwise_<version>.orig.tar.gz   the commit's files as git archive gives
#       them, under sumwise-<version>/: dated the commit's time, owned by
#       root, modes 0644 and 0755, gzip -9n; the same bytes for one commit
#       wherever and whenever it is made
#   sumwise_<version>-<revision>.debian.tar.xz and .dsc   the commit's
#       packaging/debian as debian/, source format 3.0 (quilt)
#
# With --orig, the orig tarball alone (tools/dist.sh publishes it). Only
# committed files go in. Fails when the upstream version of
# packaging/debian/changelog is not the version of project() in
# CMakeLists.txt, or when that changelog version has no Debian revision (its
# .deb files would then be named like the release .deb of tools/dist.sh).
set -euo pipefail

orig_only=0
if [ "${1:-}" = --orig ]; then
    orig_only=1
    shift
fi
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$root/build/debian-source}
commit=$(git -C "$root" rev-parse --verify "${2:-HEAD}^{commit}")

if [ -z "${2:-}" ] && [ -n "$(git -C "$root" status --porcelain --untracked-files=no)" ]; then
    echo "debian-source: warning: uncommitted changes, which are left out" >&2
fi

version=$(git -C "$root" show "$commit:CMakeLists.txt" |
    sed -n 's/^project(sumwise VERSION \([0-9][0-9.]*\)[ )].*/\1/p')
if [ -z "$version" ]; then
    echo "debian-source: no project(sumwise VERSION ...) in CMakeLists.txt" >&2
    exit 1
fi

mkdir -p "$out"
out=$(cd "$out" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

orig=sumwise_$version.orig.tar.gz
git -C "$root" -c tar.umask=022 archive --format=tar --prefix="sumwise-$version/" "$commit" |
    gzip -9n >"$work/$orig"

if [ "$orig_only" -eq 0 ]; then
    tar -xzf "$work/$orig" -C "$work"
    tree=$work/sumwise-$version
    debian_version=$(dpkg-parsechangelog -l "$tree/packaging/debian/changelog" -S Version)
    upstream=${debian_version#*:}
    upstream=${upstream%-*}
    if [ "$upstream" != "$version" ]; then
        echo "debian-source: packaging/debian/changelog is at $debian_version," \
            "but CMakeLists.txt at project(VERSION $version)" >&2
        exit 1
    fi
    if [ "$debian_version" = "${debian_version%-*}" ]; then
        echo "debian-source: packaging/debian/changelog's version $debian_version" \
            "has no Debian revision" >&2
        exit 1
    fi
    cp -a "$tree/packaging/debian" "$tree/debian"
    # Without options dpkg-source would take the mtimes of the files written
    # now; SOURCE_DATE_EPOCH from the changelog dates debian.tar.xz's members.
    SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Timestamp)
    export SOURCE_DATE_EPOCH
    (cd "$work" && dpkg-source --build "sumwise-$version") >"$work/dpkg-source.log" 2>&1 || {
        cat "$work/dpkg-source.log" >&2
        echo "debian-source: dpkg-source failed" >&2
        exit 1
    }
fi
rm -f "$out/$orig" "$out"/sumwise_*.dsc "$out"/sumwise_*.debian.tar.*
for file in "$work"/sumwise_*; do
    cp "$file" "$out/"
    echo "debian-source: $out/${file##*/}"
done
