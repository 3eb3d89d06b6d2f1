#!/bin/bash
# Builds the C libraries the Windows programs link (libcurl with Schannel, libzip, libidn2,
# libsodium) from Debian's source packages with the MinGW-w64 compilers, into PREFIX. Each library
# is built once: a stamp naming its source version marks it done.
# Usage: scripts/windows-deps.sh PREFIX
set -euo pipefail
prefix=$(mkdir -p "$1" && cd "$1" && pwd)
here=$(cd "$(dirname "$0")/.." && pwd)
host=x86_64-w64-mingw32
jobs=$(nproc)
mkdir -p "$prefix/src"
cd "$prefix/src"

# Unpacks a Debian source package (with Debian's patches applied) and prints its folder.
unpack() {  # package
    if ! compgen -G "$1-[0-9]*/debian" > /dev/null; then
        apt-get source -qq "$1" > "$1.log" 2>&1 || { cat "$1.log" >&2; exit 1; }
    fi
    compgen -G "$1-[0-9]*/debian" | head -1 | xargs dirname
}
done_before() { [ -f "$prefix/$1.stamp" ] && [ "$(cat "$prefix/$1.stamp")" = "$2" ]; }
cmake_build() {  # source-folder build-folder options...
    local source=$1 build=$2
    shift 2
    cmake -S "$source" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$here/cmake/windows/toolchain.cmake" \
        -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_FIND_ROOT_PATH="/usr/$host;$prefix" -DBUILD_SHARED_LIBS=OFF "$@" > "$build.log"
    cmake --build "$build" -j "$jobs" >> "$build.log"
    cmake --install "$build" >> "$build.log"
}

source=$(unpack curl)
options=(-DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF -DHTTP_ONLY=ON
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_USE_LIBSSH2=OFF -DUSE_NGHTTP2=OFF
    -DUSE_LIBIDN2=OFF -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DCURL_DISABLE_LDAP=ON
    -DCURL_USE_LIBPSL=OFF -DENABLE_UNICODE=ON)
if ! done_before curl "$source ${options[*]}"; then
    echo "windows-deps: libcurl from $source" >&2
    cmake_build "$source" curl-build "${options[@]}"
    echo "$source ${options[*]}" > "$prefix/curl.stamp"
fi

source=$(unpack libzip)
# Windows' own cryptography (CNG) for the AES entries the tests write and the launcher refuses.
options=(-DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF
    -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF -DENABLE_WINDOWS_CRYPTO=ON)
if ! done_before libzip "$source ${options[*]}"; then
    echo "windows-deps: libzip from $source" >&2
    cmake_build "$source" libzip-build "${options[@]}"
    echo "$source ${options[*]}" > "$prefix/libzip.stamp"
fi

source=$(unpack libidn2)
if ! done_before libidn2 "$source"; then
    echo "windows-deps: libidn2 from $source" >&2
    rm -rf libidn2-build
    cp -a "$source" libidn2-build
    (
        cd libidn2-build
        ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
            --disable-nls --disable-doc --disable-valgrind-tests \
            --disable-gcc-warnings CC=$host-gcc-posix AR=$host-gcc-ar-posix \
            RANLIB=$host-gcc-ranlib-posix > ../libidn2-build.log
        # Only the library: gnulib's replacements first, then the bundled libunistring parts.
        make -j "$jobs" -C gl >> ../libidn2-build.log
        make -j "$jobs" -C unistring >> ../libidn2-build.log
        make -j "$jobs" -C lib install >> ../libidn2-build.log
    )
    echo "$source" > "$prefix/libidn2.stamp"
fi

source=$(unpack libsodium)
if ! done_before libsodium "$source"; then
    echo "windows-deps: libsodium from $source" >&2
    rm -rf libsodium-build
    cp -a "$source" libsodium-build
    (
        cd libsodium-build
        # Debian's source is the project's tree: its configure script is made here.
        [ -x configure ] || autoreconf -fi > ../libsodium-autoreconf.log 2>&1
        ./configure --host=$host --prefix="$prefix" --disable-shared --enable-static \
            --disable-ssp --disable-dependency-tracking CC=$host-gcc-posix \
            AR=$host-gcc-ar-posix RANLIB=$host-gcc-ranlib-posix > ../libsodium-build.log
        make -j "$jobs" -C src install >> ../libsodium-build.log
    )
    echo "$source" > "$prefix/libsodium.stamp"
fi
