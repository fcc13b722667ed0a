#!/usr/bin/env bash
# Drags the first picture of the viewer's file area onto a window of another process (drop_receiver)
# on an X server of its own, with no window manager, and checks that the receiver got the picture's
# file:// URL in a text/uri-list.
# drag-out.sh <Orvi> <drop_receiver> <fixture folder>
# DRAG_OUT_SHOTS=<folder> keeps screenshots of the steps there.
set -euo pipefail

if [ -z "${DRAG_OUT_LIMITED:-}" ]; then
  # The whole run is bounded; the cleanup below runs on the TERM.
  export DRAG_OUT_LIMITED=1
  exec timeout -k 5 60 bash "$0" "$@"
fi

[ $# -eq 3 ] || { echo "usage: drag-out.sh <Orvi> <drop_receiver> <fixture folder>" >&2; exit 2; }
viewer=$1 receiver=$2 fixtures=$3
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "drag-out: $tool is not installed" >&2; exit 2; }
done

source "$(dirname "$0")/x11-session.sh"

fail() {
  echo "drag-out: $*" >&2
  [ -s "$work/received" ] && { echo "--- receiver got:" >&2; cat "$work/received" >&2; }
  [ -s "$work/viewer.log" ] && { echo "--- viewer said:" >&2; tail -n 20 "$work/viewer.log" >&2; }
  shot failed
  exit 1
}

shot() { screen_shot "${DRAG_OUT_SHOTS:-}" "$1"; }

# The file:// URL of an absolute path as Qt writes it: bytes outside the unreserved set as %XX.
file_url() {
  local LC_ALL=C path=$1 out="" c i
  for ((i = 0; i < ${#path}; i++)); do
    c=${path:i:1}
    case $c in
      [A-Za-z0-9/._~-]) out+=$c ;;
      *) out+=$(printf '%%%02X' "'$c") ;;
    esac
  done
  printf 'file://%s' "$out"
}

start_x11_session 1400 800

pictures="$work/pictures"
mkdir -p "$pictures"
first="$pictures/a 写真.jpg"
cp "$fixtures/Canon.jpg" "$first"
cp "$fixtures/Casio.jpg" "$pictures/b.jpg"

"$viewer" "$pictures" >"$work/viewer.log" 2>&1 &
viewer_pid=$!
pids+=($viewer_pid)

# Window geometry as X Y W H.
geometry() {
  xdotool getwindowgeometry --shell "$1" | awk -F= '/^X=/{x=$2} /^Y=/{y=$2} /^WIDTH=/{w=$2} /^HEIGHT=/{h=$2} END{print x, y, w, h}'
}
viewer_window=$(find_window "$viewer_pid" 'Orvi') || true
[ -n "$viewer_window" ] || fail "the viewer's window did not appear"
read -r vx vy vw vh < <(geometry "$viewer_window")
echo "viewer window at $vx,$vy ${vw}x$vh"
sleep 2    # the folder is read and the grid laid out

# Drags from X, Y (relative to the viewer's window) onto a fresh receiver beside the viewer and
# checks that exactly Path arrived.
drag_and_check() {
  local cx=$1 cy=$2 path=$3 tag=$4 receiver_pid receiver_window rx ry rw rh sx sy tx ty step status
  local begun=$SECONDS received="$work/received-$tag"
  "$receiver" 1100 100 40 >"$received" 2>"$work/receiver.log" &
  receiver_pid=$!
  pids+=($receiver_pid)
  receiver_window=$(find_window "$receiver_pid" '^drop receiver$') || true
  [ -n "$receiver_window" ] || fail "the receiver's window did not appear"
  read -r rx ry rw rh < <(geometry "$receiver_window")
  shot "$tag-1-ready"
  sx=$((vx + cx)) sy=$((vy + cy)) tx=$((rx + rw / 2)) ty=$((ry + rh / 2))
  xdotool mousemove "$sx" "$sy"
  sleep 0.3
  xdotool mousedown 1
  sleep 0.2
  # Past the 16 px that start a drag, in small steps.
  for step in 1 2 3 4 5; do
    xdotool mousemove "$((sx + step * 6))" "$((sy + step * 3))"
    sleep 0.1
  done
  shot "$tag-2-dragging"
  # Over to the receiver in steps, then a few moves inside it for the drop protocol to settle.
  for step in 1 2 3 4 5 6 7 8; do
    xdotool mousemove "$((sx + 30 + (tx - sx - 30) * step / 8))" "$((sy + 15 + (ty - sy - 15) * step / 8))"
    sleep 0.1
  done
  for step in 1 2 3; do
    xdotool mousemove "$((tx + step * 2))" "$((ty + step))"
    sleep 0.2
  done
  shot "$tag-3-over-receiver"
  xdotool mouseup 1
  if ! wait_for 10 sh -c '! kill -0 "$1" 2>/dev/null' sh "$receiver_pid"; then
    cp "$received" "$work/received"
    fail "$tag: nothing was dropped on the receiver"
  fi
  status=0
  wait "$receiver_pid" || status=$?
  cp "$received" "$work/received"
  [ "$status" -eq 0 ] || fail "$tag: the receiver ended with $status: $(cat "$work/receiver.log")"
  head -n 1 "$received" | grep -Eq '^action (copy|move|link)$' || fail "$tag: no drop action"
  # The list holds that one URL (lines end in CR LF).
  [ "$(tail -n +3 "$received" | tr -d '\r' | grep -v '^#' | grep -c .)" = 1 ] || fail "$tag: not one URL"
  tail -n +3 "$received" | tr -d '\r' | grep -qxF "$(file_url "$path")" || fail "$tag: the uri-list does not hold $(file_url "$path")"
  echo "$tag: $(head -n 1 "$received"), $(file_url "$path"), in $((SECONDS - begun)) s"
}

# The grid's first two cells, right of the folder tree at the file area's top left (a fresh home
# gives the default layout). The first picture is the current one when the folder opens, so the
# second drag shows that the pressed entry is the one that goes.
drag_and_check 240 95 "$first" first
drag_and_check 343 95 "$pictures/b.jpg" second
