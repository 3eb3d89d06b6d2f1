#!/bin/sh
# Builds the two Windows packages from a Windows build (default build-windows/):
#   Tandrel-<version>-setup.exe            the per-user installer (packaging/windows/Tandrel.nsi)
#   Tandrel-<version>-windows-x86_64.zip   the portable programs with LEGGIMI.txt
#
# Usage: scripts/package-windows.sh [BUILD-DIR [VERSION]]
#   VERSION          default: CMAKE_PROJECT_VERSION in BUILD-DIR/CMakeCache.txt
#   TANDREL_PACKAGES the folder the packages go to (default packages/)
#   TANDREL_SIGN_CERT, TANDREL_SIGN_KEY
#                    a certificate chain (PEM) and its key (PEM): the programs, the installer and
#                    its uninstaller are signed with them (osslsigncode, through
#                    packaging/windows/sign.sh)
#   TANDREL_SIGN_PKCS11_MODULE
#                    a PKCS#11 module: TANDREL_SIGN_KEY is then a pkcs11: address of the key on
#                    the token, and TANDREL_SIGN_CERT a file or a pkcs11: address
#   TANDREL_SIGN_TIMESTAMP
#                    RFC 3161 time-stamp addresses (http or https, separated by spaces, tried in
#                    turn): every signature carries a time stamp, so it stays valid after the
#                    certificate expires; a signature that cannot get one fails the build
#   TANDREL_WEBVIEW2_BOOTSTRAPPER
#                    Microsoft's WebView2 bootstrapper (MicrosoftEdgeWebview2Setup.exe), packed into
#                    the installer, which offers to run it when the runtime is missing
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
module=${TANDREL_SIGN_PKCS11_MODULE:-}
timestamp=${TANDREL_SIGN_TIMESTAMP:-}
bootstrapper=${TANDREL_WEBVIEW2_BOOTSTRAPPER:-}
refuse() {
    echo "$1" >&2
    exit 1
}
if [ -n "$cert$key$module$timestamp" ]; then
    [ -n "$cert" ] && [ -n "$key" ] || refuse "TANDREL_SIGN_CERT and TANDREL_SIGN_KEY are both needed to sign"
    if [ -n "$module" ]; then
        [ -f "$module" ] || refuse "TANDREL_SIGN_PKCS11_MODULE must name a file (the token's PKCS#11 module)"
        case $key in pkcs11:*) ;; *) refuse "With TANDREL_SIGN_PKCS11_MODULE, TANDREL_SIGN_KEY is a pkcs11: address" ;; esac
        case $cert in pkcs11:*) ;; *) [ -f "$cert" ] || refuse "TANDREL_SIGN_CERT must name a file or a pkcs11: address" ;; esac
    else
        [ -f "$cert" ] && [ -f "$key" ] || refuse "TANDREL_SIGN_CERT and TANDREL_SIGN_KEY must both name files (or give TANDREL_SIGN_PKCS11_MODULE)"
    fi
    set -f  # split at spaces alone
    for address in $timestamp; do
        case $address in http://?*|https://?*) ;; *) refuse "TANDREL_SIGN_TIMESTAMP: not an http or https address: $address" ;; esac
    done
    set +f
    # Files by their full path: makensis runs the signing from another folder.
    if [ -f "$cert" ]; then cert=$(realpath "$cert"); fi
    if [ -f "$key" ]; then key=$(realpath "$key"); fi
    if [ -n "$module" ]; then module=$(realpath "$module"); fi
    export TANDREL_SIGN_CERT="$cert" TANDREL_SIGN_KEY="$key" TANDREL_SIGN_PKCS11_MODULE="$module" \
        TANDREL_SIGN_TIMESTAMP="$timestamp"
fi
if [ -n "$bootstrapper" ] && [ ! -f "$bootstrapper" ]; then
    refuse "TANDREL_WEBVIEW2_BOOTSTRAPPER must name a file"
fi
sign="$root/packaging/windows/sign.sh"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
mkdir -p "$out"
out=$(cd "$out" && pwd)

# The programs are signed in a copy: the build's own files stay as the linker made them.
mkdir "$stage/portable"
for p in $programs; do
    cp "$build/$p" "$stage/portable/$p"
    if [ -n "$cert" ]; then
        sh "$sign" "$stage/portable/$p"
    fi
done

setup="$out/Tandrel-$version-setup.exe"
set -- -V2 -DVERSION="$version" -DPROGRAMS="$stage/portable" -DOUTFILE="$setup"
if [ -f "$build/resources/Tandrel.ico" ]; then
    set -- "$@" -DICON="$build/resources/Tandrel.ico"
fi
if [ -n "$cert" ]; then
    set -- "$@" -DSIGN_SCRIPT="$sign"
fi
if [ -n "$bootstrapper" ]; then
    set -- "$@" -DWEBVIEW2_BOOTSTRAPPER="$(realpath "$bootstrapper")"
fi
makensis "$@" "$root/packaging/windows/Tandrel.nsi"

zip="$out/Tandrel-$version-windows-x86_64.zip"
cp "$root/packaging/windows/LEGGIMI.txt" "$stage/portable/"
rm -f "$zip"
# shellcheck disable=SC2086
(cd "$stage/portable" && cmake -E tar cf "$zip" --format=zip $programs LEGGIMI.txt)
echo "$setup"
echo "$zip"
