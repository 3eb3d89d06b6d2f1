#!/bin/sh
# Installs what building, running and testing Tandrel needs on Debian 12 (run as root).
# Does nothing when everything is already there.
set -eu
packages="cmake ninja-build g++ pkg-config
  libgtest-dev googletest
  libcurl4-openssl-dev ca-certificates libsodium-dev nlohmann-json3-dev libzip-dev libxxhash-dev xxhash libssl-dev libidn2-dev libasio-dev
  libwebkit2gtk-4.1-dev libglib2.0-dev libxtst-dev
  php8.2-cli php8.2-sqlite3 php8.2-fpm php8.2-pgsql php8.2-redis postgresql nginx-light curl iproute2
  haproxy pgbouncer redis-server procps bc
  xvfb xauth x11-utils webkit2gtk-driver dbus fonts-dejavu-core
  dpkg-dev file lintian desktop-file-utils libglib2.0-bin appstream clang-format clang-tidy-16
  autoconf automake libtool g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix libz-mingw-w64-dev wine64 wine
  nsis osslsigncode"
command -v node >/dev/null 2>&1 || packages="$packages nodejs"

# The Windows build makes libcurl, libzip and libidn2 from Debian's source packages: a deb-src
# entry beside each deb one.
if ! grep -rqs '^deb-src\|^Types:.*deb-src' /etc/apt/sources.list /etc/apt/sources.list.d/; then
    if [ -f /etc/apt/sources.list.d/debian.sources ]; then
        sed 's/^Types:.*/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
            > /etc/apt/sources.list.d/debian-src.sources
    fi
    if [ -f /etc/apt/sources.list ]; then
        sed -n 's/^deb /deb-src /p' /etc/apt/sources.list > /etc/apt/sources.list.d/debian-src.list
    fi
    need_update=1
fi

missing=""
for p in $packages; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ] || [ -n "${need_update:-}" ]; then
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq
fi
if [ -n "$missing" ]; then
    echo "Installing:$missing"
    export DEBIAN_FRONTEND=noninteractive
    # shellcheck disable=SC2086
    apt-get install -y -qq --no-install-recommends $missing
fi
