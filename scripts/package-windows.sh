#!/bin/sh
# Builds the two Windows packages from a Windows build (default build-windows/):
#   Tandrel-<version>-setup.exe            the per-user installer (packaging/windows/Tandrel.nsi)
#   Tandrel-<version>-windows-x86_64.zip   the portable programs with LEGGIMI.txt
#
# Usage: scripts/package-windows.sh [BUILD-DIR [VERSION]]
#   VERSION          default: CMAKE_PROJECT_VERSION in BUILD-DIR/CMakeCache.txt
#   TANDREL_PACKAGES the folder the packages go to (default packages/)
#   TANDREL_SIGN_CERT, TANDREL_SIGN_KEY
#                    a certificate (PEM) and its key: the programs, the installer and its
#                    uninstaller are signed with them (osslsigncode, no time stamp)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build-windows}" && pwd)
version=${2:-$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt" 2>/dev/null || true)}
out=${TANDREL_PACKAGES:-$root/packages}
programs="BraskLauncher.exe tandrel-cli.exe tandrel-pack.exe"

# Three numbers: the installer's version resource takes four, the last one 0.
if ! printf '%s' "$version" | grep -Eqx '[0-9]+\.[0-9]+\.[0-9]+'; then
    echo "No usable version (X.Y.Z): give it as the second argument" >&2
    exit 1
fi
for p in $programs; do
    if [ ! -f "$build/$p" ]; then
        echo "$build/$p is missing: build the Windows programs first" >&2
        exit 1
    fi
done

cert=${TANDREL_SIGN_CERT:-}
key=${TANDREL_SIGN_KEY:-}
if [ -n "$cert$key" ] && { [ ! -f "$cert" ] || [ ! -f "$key" ]; }; then
    echo "TANDREL_SIGN_CERT and TANDREL_SIGN_KEY must both name files" >&2
    exit 1
fi

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The programs are signed in a copy: the build's own files stay as the linker made them.
mkdir "$stage/portable"
for p in $programs; do
    cp "$build/$p" "$stage/portable/$p"
    if [ -n "$cert" ]; then
        osslsigncode sign -certs "$cert" -key "$key" -n Tandrel -h sha256 \
            -in "$stage/portable/$p" -out "$stage/portable/$p.signed" > /dev/null
        mv -f "$stage/portable/$p.signed" "$stage/portable/$p"
    fi
done

setup="$out/Tandrel-$version-setup.exe"
set -- -V2 -DVERSION="$version" -DPROGRAMS="$stage/portable" -DOUTFILE="$setup"
if [ -f "$build/resources/Tandrel.ico" ]; then
    set -- "$@" -DICON="$build/resources/Tandrel.ico"
fi
if [ -n "$cert" ]; then
    set -- "$@" -DSIGN_CERT="$(realpath "$cert")" -DSIGN_KEY="$(realpath "$key")"
fi
makensis "$@" "$root/packaging/windows/Tandrel.nsi"

zip="$out/Tandrel-$version-windows-x86_64.zip"
cp "$root/packaging/windows/LEGGIMI.txt" "$stage/portable/"
rm -f "$zip"
# shellcheck disable=SC2086
(cd "$stage/portable" && cmake -E tar cf "$zip" --format=zip $programs LEGGIMI.txt)
echo "$setup"
echo "$zip"
