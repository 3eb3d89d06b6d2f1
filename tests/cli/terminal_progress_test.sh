#!/bin/bash
# Progress on a terminal: tandrel-pack publish and tandrel-cli install_game redraw one line in
# place (percent, MB done of MB total, speed, message), cut to the terminal's width; with standard
# error on a file the output is the plain lines that scripts read.
# Usage: terminal_progress_test.sh SOURCE-DIR BUILD-DIR
set -euo pipefail
src=$1
build=$2
source "$(dirname "$0")/../support/script_test.sh"
# Runs a command on a pseudo-terminal COLUMNS wide; what the terminal showed goes to stdout.
on_terminal() {  # columns command
    script -qec "stty cols $1; $2" /dev/null
}
# The pieces of a redrawn line, one per output line.
redraws() { tr '\r' '\n' | sed '/^$/d'; }
longest() { awk '{ if (length($0) > n) n = length($0) } END { print n + 0 }'; }

port=$(free_port)
base="http://127.0.0.1:$port"
mkdir -p "$work/game"
for i in 1 2 3 4 5; do head -c 1048576 /dev/urandom > "$work/game/data$i.bin"; done
echo "#!/bin/sh" > "$work/game/start.sh"
publish="'$build/tandrel-pack' publish --www '$work/service/www' --base-url $base --id demo-progress \
    --name Demo --version 1.0 --executable start.sh --package-size 1"

# tandrel-pack on a terminal.
on_terminal 120 "$publish '$work/game'" > "$work/pack.tty"
redraws < "$work/pack.tty" > "$work/pack.lines"
check "pack: the line is redrawn in place" grep -q $'\r' "$work/pack.tty"
check "pack: the last redraw tells all packages and megabytes" \
    grep -qE '^demo-progress +100\.0%  5\.0 di 5\.0 MB  [0-9.]+ MB/s  pacchetto 6/6 pack-' "$work/pack.lines"
check "pack: no per-package lines" bash -c "! grep -q '^Pacchetto ' '$work/pack.lines'"
check "pack: the result stands on its own line" grep -q $'\nPubblicato demo-progress 1.0 (6 file)' "$work/pack.tty"

# tandrel-pack in a script: the plain lines, unchanged.
echo extra > "$work/game/extra.txt"
eval "$publish '$work/game'" > "$work/pack.out" 2> "$work/pack.err"
check "pack: a line per package on a file" [ "$(grep -cE '^Pacchetto [1-7]/7: pack-[0-9a-f]{16}\.zip$' "$work/pack.err")" = 7 ]
check "pack: nothing else on a file" [ "$(wc -l < "$work/pack.err")" = 7 ]
check "pack: no carriage return on a file" bash -c "! grep -q $'\r' '$work/pack.err'"

start_service "$src" "$port" "$work/service"
export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" TANDREL_BASE_URL="$base"

# tandrel-cli on a terminal.
on_terminal 50 "'$build/tandrel-cli' install_game '{\"gameId\":\"demo-progress\"}'" > "$work/cli.tty"
redraws < "$work/cli.tty" > "$work/cli.lines"
check "cli: the line is redrawn in place" grep -q $'\r' "$work/cli.tty"
check "cli: the game, percent and sizes" grep -qE '^demo-progress +100\.0%  5\.0 di 5\.0 MB' "$work/cli.lines"
check "cli: the first report has the sizes before any byte" grep -qE '^demo-progress +0\.0%  0\.0 di 5\.0 MB' "$work/cli.lines"
check "cli: no line is wider than the terminal" [ "$(longest < "$work/cli.lines")" -le 49 ]
check "cli: no raw events" bash -c "! grep -q '^event ' '$work/cli.lines'"
check "cli: the answer stands on its own line" grep -q $'\nnull\r\?$' "$work/cli.tty"

# tandrel-cli in a script: raw events, as before.
"$build/tandrel-cli" repair_game '{"gameId":"demo-progress"}' > "$work/cli.out" 2> "$work/cli.err"
check "cli: the answer on stdout" [ "$(cat "$work/cli.out")" = null ]
check "cli: raw events on a file" grep -qE '^event install-progress \{"gameId":"demo-progress","phase":"done","percent":100\.0,"message":"[^"]+","mbps":[0-9.e+-]+\}$' "$work/cli.err"
check "cli: only raw events on a file" [ "$(grep -cv '^event ' "$work/cli.err")" = 0 ]

finish
