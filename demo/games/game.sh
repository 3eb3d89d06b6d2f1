#!/bin/sh
# A demo game for the Tandrel launcher: prints its title screen, then plays (waits) for a while.
# Usage: gioca.sh [--minuti N | --secondi N] ; ends by itself, or with Ctrl+C.
here=$(cd "$(dirname "$0")/.." && pwd)
seconds=300
case "${1:-}" in
    --minuti) seconds=$(( ${2:-5} * 60 )) ;;
    --secondi) seconds=${2:-300} ;;
esac
cat "$here/data/titolo.txt"
echo
echo "Livelli: $(ls "$here/data/livelli" | wc -l)  -  partita di $seconds secondi. Ctrl+C per uscire."
sleep "$seconds"
echo "Partita finita."
