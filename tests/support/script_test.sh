# Sourced by the shell tests (bash): a work folder removed at exit with the processes the test
# started, `check`, and the reference service on a free loopback port. KEEP_WORK=1 keeps the
# folder for a look after a failure.
work=$(mktemp -d)
pids=()
passes=0
failures=0
cleanup() {
    for pid in "${pids[@]}"; do kill -- "$pid" 2>/dev/null || true; done
    if [ -n "${KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

check() {  # name condition...
    local name=$1
    shift
    if "$@"; then
        echo "ok   $name"
        passes=$((passes + 1))
    else
        echo "FAIL $name"
        failures=$((failures + 1))
    fi
}

# Prints the tally; the test's exit status.
finish() {
    echo "$passes passed, $failures failed"
    [ "$failures" = 0 ]
}

free_port() {
    php -r '$s = stream_socket_server("tcp://127.0.0.1:0"); echo explode(":", stream_socket_get_name($s, false))[1];'
}

# Starts server/serve on PORT with DATA-FOLDER (its log beside it) and waits until it answers.
start_service() {  # source-dir port data-folder
    setsid "$1/server/serve" "$2" "$3" > "$3.log" 2>&1 &
    pids+=(-$!)
    for _ in $(seq 1 100); do (echo > "/dev/tcp/127.0.0.1/$2") 2>/dev/null && return 0; sleep 0.1; done
    echo "the reference service did not start" >&2
    return 1
}
