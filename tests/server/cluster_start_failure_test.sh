#!/bin/bash
# server/serve-cluster with a component that cannot start (Redis, refusing a damaged append-only
# file, after PostgreSQL and PgBouncer are up): it stops with a message naming the component and
# leaves nothing of its own running.
# Usage: cluster_start_failure_test.sh SOURCE-DIR   (as root, as serve-cluster itself)
set -euo pipefail
source_dir=$1
work=$(mktemp -d /var/tmp/tandrel-cluster-start.XXXXXX)
trap 'pkill -KILL -f -- "$work/" 2>/dev/null || true; rm -rf "$work"' EXIT
chmod 755 "$work"
data="$work/dati"
mkdir -p "$data/redis/appendonlydir"
printf 'file appendonly.aof.1.base.rdb seq 1 type x\n' > "$data/redis/appendonlydir/appendonly.aof.manifest"
port=$(php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo explode(":", stream_socket_get_name($s, false))[1];')

set +e
timeout 120 "$source_dir/server/serve-cluster" "$port" "$data" > "$work/out.log" 2> "$work/err.log"
status=$?
set -e
failed=0
if [[ $status -eq 0 || $status -eq 124 ]]; then
    echo "FAIL serve-cluster ended with $status"
    failed=1
fi
if ! grep -q "Redis non e partito" "$work/err.log"; then
    echo "FAIL the message does not name Redis: $(cat "$work/err.log")"
    failed=1
fi
sleep 1
set +e
left=$(pgrep -a -f -- "$data/")
looked=$?
set -e
((looked <= 1)) || { echo "FAIL pgrep could not look"; exit 1; }
if [[ -n "$left" ]]; then
    echo "FAIL still running:"
    echo "$left"
    failed=1
fi
if [[ -e "$data/cluster.json" ]]; then
    echo "FAIL cluster.json left behind"
    failed=1
fi
exit $failed
