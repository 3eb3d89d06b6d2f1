#!/bin/bash
# The window's first frames, read from a virtual display's frame buffer while the launcher starts
# signed out: none of them light (a white or light grey window), and the sign-in page drawn.
# Usage: first_frame.sh LAUNCHER-BINARY FRAME-WATCH-BINARY
set -euo pipefail
if [[ -z "${TANDREL_E2E_INNER:-}" ]]; then
    exec env TANDREL_E2E_INNER=1 dbus-run-session -- "$0" "$@"
fi
launcher=$1
watch=$2
work=$(mktemp -d)
XVFB_PID=""
cleanup() {
    [[ -n "$XVFB_PID" ]] && kill "$XVFB_PID" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/config/gtk-3.0" "$work/data"
printf '[Settings]\ngtk-cursor-blink=false\n' > "$work/config/gtk-3.0/settings.ini"
source "$(dirname "$0")/../support/virtual_display.sh"
start_virtual_display "$work"
# No service is needed to draw the sign-in page; a closed port keeps the test local.
export TANDREL_BASE_URL="http://127.0.0.1:9" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"

for run in 1 2 3; do
    line=$("$watch" --fb "$SCREEN_FILE" --seconds 5 --verbose -- "$launcher" 2> "$work/frames.log")
    echo "run $run: $line"
    if [[ "$line" != *"white=no"* ]]; then
        cat "$work/frames.log"
        echo "FAIL: a light frame showed before the page" >&2
        exit 1
    fi
    sleep 0.5
done
echo "ok   no light frame in three starts"
