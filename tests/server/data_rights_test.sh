#!/bin/bash
# server/serve keeps the accounts to itself under a permissive umask: the data folder 0700, the
# database and its journals 0600, for a new data folder and for one an older version left open.
# Usage: data_rights_test.sh SOURCE-DIR
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
pid=""
cleanup() {
    [[ -n "$pid" ]] && { kill -- "-$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    rm -rf "$work"
}
trap cleanup EXIT
chmod 755 "$work"
umask 022
failed=0
free_port() { php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo explode(":", stream_socket_get_name($s, false))[1];'; }

# Starts the service on DATA, makes one account (a write), and checks the rights.
check() {  # what data
    local what=$1 data=$2 port
    port=$(free_port)
    setsid "$source_dir/server/serve" "$port" "$data" > "$work/serve.log" 2>&1 &
    pid=$!
    for _ in $(seq 1 100); do (echo > "/dev/tcp/127.0.0.1/$port") 2>/dev/null && break; sleep 0.1; done
    curl -s -o /dev/null --data 'username=diritti&password=segreta123' "http://127.0.0.1:$port/api/register.php"
    # The journals exist while a connection is open; whichever are there must be closed too.
    local got expected="700 600" file
    got="$(stat -c %a "$data" "$data/tandrel.sqlite" 2>&1 | tr '\n' ' ')"
    got=${got% }
    for file in "$data"/tandrel.sqlite-*; do
        [[ -e "$file" && $(stat -c %a "$file") != 600 ]] && got+=" $(basename "$file") $(stat -c %a "$file")"
    done
    kill -- "-$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    pid=""
    if [[ "$got" == "$expected" ]]; then
        echo "ok   $what"
    else
        echo "FAIL $what: folder, database, journals are $got"
        failed=1
    fi
}

check "a new data folder" "$work/nuova"
mkdir -m 755 "$work/vecchia"
touch "$work/vecchia/tandrel.sqlite" && chmod 644 "$work/vecchia/tandrel.sqlite"
check "a data folder an older version left open" "$work/vecchia"
exit $failed
