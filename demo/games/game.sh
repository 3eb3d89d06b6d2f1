#!/bin/sh
# A demo game for the Tandrel launcher: prints its title screen, then plays (waits) for a while.
# Usage: game.sh [--minuti N] ; ends by itself, or with Ctrl+C.
here=$(cd "$(dirname "$0")/.." && pwd)
minutes=5
[ "${1:-}" = "--minuti" ] && [ -n "${2:-}" ] && minutes=$2
cat "$here/data/titolo.txt"
echo
echo "Livelli: $(ls "$here/data/livelli" | wc -l)  -  partita di $minutes minuti. Ctrl+C per uscire."
end=$(( $(date +%s) + minutes * 60 ))
while [ "$(date +%s)" -lt "$end" ]; do
    sleep 1
done
echo "Partita finita."
