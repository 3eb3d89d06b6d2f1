# Sourced by the window tests and bench/window: a private virtual display whose frame buffer is
# a file, with a black root and no pointer drawn into it.
#   start_virtual_display FOLDER   sets DISPLAY, XVFB_PID (stop it when done) and SCREEN_FILE
start_virtual_display() {
    mkdir -p "$1/fb"
    exec 3> "$1/display"
    Xvfb -displayfd 3 -screen 0 1400x900x24 -fbdir "$1/fb" -br -nocursor -nolisten tcp > "$1/xvfb.log" 2>&1 &
    XVFB_PID=$!
    exec 3>&-
    for _ in $(seq 1 100); do [[ -s "$1/display" ]] && break; sleep 0.05; done
    [[ -s "$1/display" ]] || { echo "Xvfb did not start" >&2; cat "$1/xvfb.log" >&2; return 1; }
    export DISPLAY=":$(head -n1 "$1/display")"
    SCREEN_FILE="$1/fb/Xvfb_screen0"
}
