#!/bin/bash
# Runs one end-to-end script against the real window: a private home, the reference service on a
# free port, WebKitWebDriver, all under a virtual display (large enough for a 2560 by 1440 window)
# and a private D-Bus session.
# Usage: run.sh LAUNCHER-BINARY SCRIPT.mjs
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

if [[ -z "${TANDREL_E2E_INNER:-}" ]]; then
    exec env TANDREL_E2E_INNER=1 xvfb-run -a -s "-screen 0 2600x1500x24 ${E2E_FBDIR:+-fbdir $E2E_FBDIR}" dbus-run-session -- "$0" "$@"
fi

binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
script=$2
work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -- "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

free_port() { php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo explode(":", stream_socket_get_name($s, false))[1];'; }
wait_port() {
    for _ in $(seq 1 100); do
        (echo > "/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
        sleep 0.1
    done
    echo "port $1 did not open" >&2
    return 1
}

service_port=$(free_port)
DEMO_PLAY_SECONDS=3 "$root/demo/publish-demo.sh" "$(dirname "$binary")/tandrel-pack" "$work/service/www" "http://127.0.0.1:$service_port" \
    > "$work/pack.log" 2>&1 || { cat "$work/pack.log"; exit 1; }
# In a session of its own, so that the whole group (the server and its workers) can be stopped.
setsid "$root/server/serve" "$service_port" "$work/service" > "$work/service.log" 2>&1 &
pids+=(-$!)
# For a script that stops the service and starts it again.
export SERVICE_PGID=$! SERVICE_PORT=$service_port SERVICE_DIR="$work/service" SERVE="$root/server/serve"
wait_port "$service_port"

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
export TANDREL_BASE_URL="http://127.0.0.1:$service_port"
export LAUNCHER_BINARY="$binary" SERVICE_WWW="$work/service/www"
# Software rendering: a virtual display has no GPU buffers to share.
export WEBKIT_DISABLE_DMABUF_RENDERER=1 LIBGL_ALWAYS_SOFTWARE=1

driver_port=$(free_port)
WebKitWebDriver --port="$driver_port" > "$work/driver.log" 2>&1 &
pids+=($!)
wait_port "$driver_port"
export WEBDRIVER_URL="http://127.0.0.1:$driver_port"

node "$here/$script"
