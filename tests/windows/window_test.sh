#!/bin/bash
# The Windows window under wine, on the run's virtual display (see wine_prefix.sh): the window's
# tests against the stand-in runtime, then the window program on a machine without WebView2,
# which must say so in a message box titled "Tandrel" and end with status 1.
#   window_test.sh WINDOW_TESTS.exe BraskLauncher.exe find_message_box.exe WINE
set -eu
tests=$1 launcher=$2 finder=$3 wine=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$wine" "$tests" --gtest_brief=1

# No runtime registered (the tests remove theirs).
"$wine" reg delete 'HKCU\Software\Microsoft\EdgeUpdate\ClientState\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}' /f \
    > /dev/null 2>&1 || true
"$wine" "$launcher" > "$work/launcher.out" 2>&1 &
launcher_pid=$!
text=$("$wine" "$finder" | tr -d '\r') || { echo "no message box titled Tandrel appeared"; kill "$launcher_pid"; exit 1; }
status=0
wait "$launcher_pid" || status=$?
case "$text" in
    *"Microsoft Edge WebView2 Runtime"*"https://go.microsoft.com/fwlink/p/?LinkId=2124703"*) ;;
    *) echo "the message box says: $text"; exit 1 ;;
esac
[ "$status" = 1 ] || { echo "the window program ended with $status, not 1"; exit 1; }
echo "ok - without WebView2 the window program says so and ends with 1"
