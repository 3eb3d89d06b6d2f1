#!/bin/sh
# Fuzzes the strict JSON reader and the URL parser, then the ZIP directory reader and entry
# decoder, with libFuzzer (clang), each for SECONDS. Usage: tests/fuzz/run.sh [SECONDS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
clang++ -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -D_GLIBCXX_ASSERTIONS -I"$root/src" \
    "$root/tests/fuzz/json_fuzz.cpp" "$root/src/core/StrictJson.cpp" "$root/src/net/Url.cpp" "$root/src/net/UrlHost.cpp" -lidn2 \
    -o "$out/json_fuzz"
mkdir -p "$out/corpus"
printf '{"status":"success","playtime":1,"tags":["a"]}' > "$out/corpus/resp"
printf 'https://user:pw@exa.mple:8080/a/./b/../c?q=1#f' > "$out/corpus/url"
printf '\357\273\277{\n  "install_dir": null,\n  "username": "a",\n  "token": "b"\n}' > "$out/corpus/settings"
"$out/json_fuzz" -max_total_time="${1:-60}" -max_len=4096 "$out/corpus"
clang++ -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -D_GLIBCXX_ASSERTIONS -I"$root/src" \
    "$root/tests/fuzz/zip_fuzz.cpp" "$root/src/archive/ZipDirectory.cpp" "$root/src/archive/EntryDecoder.cpp" -lz \
    -o "$out/zip_fuzz"
mkdir -p "$out/zip-corpus"
# A small archive of one stored and one deflated entry, as the fuzzer's first input.
python3 -c '
import io, sys, zipfile
b = io.BytesIO()
with zipfile.ZipFile(b, "w") as z:
    z.writestr(zipfile.ZipInfo("a"), "stored entry")
    z.writestr("b/c", "deflated " * 20, compress_type=zipfile.ZIP_DEFLATED)
sys.stdout.buffer.write(b.getvalue())' > "$out/zip-corpus/small.zip"
"$out/zip_fuzz" -max_total_time="${1:-60}" -max_len=4096 "$out/zip-corpus"
