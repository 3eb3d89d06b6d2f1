#!/bin/sh
# Fuzzes the strict JSON reader and the URL parser with libFuzzer (clang). Usage: tests/fuzz/run.sh [SECONDS]
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
clang++ -std=c++2b -O1 -g -fsanitize=fuzzer,address,undefined -I"$root/src" \
    "$root/tests/fuzz/json_fuzz.cpp" "$root/src/core/StrictJson.cpp" "$root/src/net/Url.cpp" "$root/src/net/UrlHost.cpp" -lidn2 \
    -o "$out/json_fuzz"
mkdir -p "$out/corpus"
printf '{"status":"success","playtime":1,"tags":["a"]}' > "$out/corpus/resp"
printf 'https://user:pw@exa.mple:8080/a/./b/../c?q=1#f' > "$out/corpus/url"
printf '\357\273\277{\n  "install_dir": null,\n  "username": "a",\n  "token": "b"\n}' > "$out/corpus/settings"
"$out/json_fuzz" -max_total_time="${1:-60}" -max_len=4096 "$out/corpus"
