# Sourced by the tests that drive the programs on an X server of their own. Gives: $work (a
# temporary folder, removed at exit with every process in $pids), wait_for, find_window (by process
# and name), window_shot, screen_shot, and start_x11_session, which starts Xvfb and points $HOME and the XDG folders into $work.
# The sourcing script defines fail().

work=$(mktemp -d)
pids=()
cleanup() {
  local pid
  if declare -F extra_cleanup >/dev/null; then extra_cleanup; fi
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 124' TERM INT HUP

# Waits up to Seconds for Command to succeed.
wait_for() {
  local seconds=$1; shift
  local end=$((SECONDS + seconds))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.1
  done
}

# A screenshot of Window as $work/Name.png, also copied into the folder Keep when one is given.
window_shot() {
  import -display "$DISPLAY" -window "$1" "$work/$2.png"
  if [ -n "${3:-}" ]; then mkdir -p "$3" && cp "$work/$2.png" "$3/"; fi
}

# A screenshot of the whole screen as Folder/Name.png, when a folder is given and ImageMagick is there.
screen_shot() {
  [ -n "$1" ] || return 0
  mkdir -p "$1"
  command -v import >/dev/null && import -display "$DISPLAY" -window root "$1/$2.png" 2>/dev/null || true
}

# The first visible window of process Pid whose name matches Pattern.
find_window() { timeout 15 xdotool search --all --sync --onlyvisible --pid "$1" --name "$2" 2>/dev/null | head -n 1; }

# An X server of our own on the first free display (screen Width x Height), and a throw-away home
# for settings, caches, the trash and the runtime folder.
start_x11_session() {
  exec 3>"$work/display"
  Xvfb -displayfd 3 -screen 0 "$1x$2x24" -nolisten tcp >"$work/xvfb.log" 2>&1 &
  pids+=($!)
  exec 3>&-
  wait_for 10 test -s "$work/display" || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
  export DISPLAY=":$(head -n 1 "$work/display")"
  export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_CACHE_HOME="$work/home/.cache"
  export XDG_DATA_HOME="$work/home/.local/share" XDG_RUNTIME_DIR="$work/runtime"
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
  mkdir -m 700 "$XDG_RUNTIME_DIR"
  unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER
  export QT_QPA_PLATFORM=xcb
}
