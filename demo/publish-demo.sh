#!/bin/sh
# Publishes the three demo games with tandrel-pack into a service's published folder.
# Usage: demo/publish-demo.sh TANDREL-PACK WWW-FOLDER BASE-URL
# DEMO_PLAY_SECONDS, when set, makes every game end after that many seconds (tests).
set -eu
pack=$1 www=$2 base=$3
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Builds a game folder: the shared game script, a title screen and some level data, so that each
# game spreads over a few packages.
make_game() {  # id title levels
    dir="$work/$1"
    mkdir -p "$dir/bin" "$dir/data/livelli"
    cp "$here/games/game.sh" "$dir/bin/gioca.sh"
    chmod 755 "$dir/bin/gioca.sh"
    printf '=====  %s  =====\n' "$2" > "$dir/data/titolo.txt"
    i=1
    while [ "$i" -le "$3" ]; do
        # Level maps: deterministic text, so republishing gives the same packages.
        seq 1 $((i * 6000)) | sed "s/^/$1 livello $i riga /" > "$dir/data/livelli/livello-$i.txt"
        i=$((i + 1))
    done
}

publish() {  # id name version description status tags...
    id=$1 name=$2 version=$3 description=$4 status=$5
    shift 5
    tags=""
    for t in "$@"; do tags="$tags --tag $t"; done
    # shellcheck disable=SC2086
    "$pack" publish --www "$www" --base-url "$base" --id "$id" --name "$name" --version "$version" \
        --executable bin/gioca.sh $play_args --package-size 1 \
        --description "$description" --status "$status" \
        --cover "$here/artwork/$id-cover.jpg" --icon "$here/artwork/$id-icon.png" $tags "$work/$id"
}

if [ -n "${DEMO_PLAY_SECONDS:-}" ]; then
    play_args="--arg --secondi --arg $DEMO_PLAY_SECONDS"
else
    play_args="--arg --minuti --arg 5"
fi

make_game astro-drift "ASTRO DRIFT" 6
make_game forgia-rossa "FORGIA ROSSA" 4
make_game labirinto-di-brace "LABIRINTO DI BRACE" 8

publish astro-drift "Astro Drift" 1.2.0 \
    "Pilota una nave senza motori tra anelli di ghiaccio e relitti: ogni spinta conta, ogni orbita e una scelta." \
    "Disponibile" Arcade Spazio
publish forgia-rossa "Forgia Rossa" 0.9.1 \
    "Gestisci la bottega di un fabbro in una citta di montagna: metalli, commissioni e un fuoco da non lasciare spegnere." \
    "Accesso anticipato" Gestionale Artigianato
publish labirinto-di-brace "Labirinto di Brace" 2.0.0 \
    "Un labirinto che cambia a ogni passo e una brace che si spegne lentamente. Trova l'uscita prima del buio." \
    "Disponibile" Puzzle Avventura
