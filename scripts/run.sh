#!/bin/bash
# Builds Tandrel, starts the local reference service and opens the launcher pointed at it.
# The service keeps its database in .local-service/ and stops when the launcher closes.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
./scripts/build.sh

port="${TANDREL_PORT:-8787}"
data="$PWD/.local-service"
# The demo catalogue: three small games published with the packing tool.
demo/publish-demo.sh build/tandrel-pack "$data/www" "http://127.0.0.1:$port"
# In a session of its own, so that the server and its workers stop together.
setsid server/serve "$port" "$data" > "$data.log" 2>&1 &
service=$!
trap 'kill -- -$service 2>/dev/null || true' EXIT INT TERM
for _ in $(seq 1 50); do (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done

echo "Servizio di riferimento su http://127.0.0.1:$port (registro: $data.log)"
export TANDREL_BASE_URL="http://127.0.0.1:$port"
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    # No desktop session (a server or a container): use a virtual display.
    echo "Nessuno schermo: il launcher parte su un display virtuale (xvfb-run)."
    xvfb-run -a -s "-screen 0 1400x900x24" dbus-run-session -- build/BraskLauncher
else
    build/BraskLauncher
fi
