#!/usr/bin/env bash
# The viewer beside a real file manager (PCManFM) on an X server of its own, with no window manager,
# driven by real key presses and pointer drags:
# - files cut in the file manager (Ctrl+A, Ctrl+X) stay on its clipboard while the viewer runs
#   (libfm forgets a cut once its files are asked for), and Ctrl+V in the viewer moves every one of
#   them, the last one too (libfm ends its lists with a NUL);
# - after a picture dragged from the viewer to the file manager (libfm asks for the files with a
#   time stamp of its own clock) and a file dragged from the file manager onto the viewer's folder
#   tree, which refuses it, a drag out of the viewer still carries its picture.
# file-manager.sh <Orvi> <drop_receiver>
# Skipped (77) when PCManFM is not installed. FILE_MANAGER_SHOTS=<folder> keeps screenshots there.
set -euo pipefail

if [ -z "${FILE_MANAGER_LIMITED:-}" ]; then
  export FILE_MANAGER_LIMITED=1
  exec timeout -k 5 100 bash "$0" "$@"
fi

[ $# -eq 2 ] || { echo "usage: file-manager.sh <Orvi> <drop_receiver>" >&2; exit 2; }
viewer=$(realpath "$1") receiver=$(realpath "$2")
command -v pcmanfm >/dev/null || { echo "file-manager: PCManFM is not installed; skipped" >&2; exit 77; }
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "file-manager: $tool is not installed" >&2; exit 2; }
done

source "$(dirname "$0")/x11-session.sh"

fail() {
  echo "file-manager: $*" >&2
  [ -s "$work/viewer.log" ] && { echo "--- viewer said:" >&2; tail -n 20 "$work/viewer.log" >&2; }
  [ -s "$work/pcmanfm.log" ] && { echo "--- PCManFM said:" >&2; tail -n 10 "$work/pcmanfm.log" >&2; }
  shot failed
  [ -n "${FILE_MANAGER_SHOTS:-}" ] && cp "$work"/*.log "$FILE_MANAGER_SHOTS/" 2>/dev/null
  exit 1
}

shot() { screen_shot "${FILE_MANAGER_SHOTS:-}" "$1"; }

# Presses button B at X1,Y1 and drags in small steps to X2,Y2, where it lets go.
drag() {
  local b=$1 x1=$2 y1=$3 x2=$4 y2=$5 s
  xdotool mousemove "$x1" "$y1"
  sleep 0.3
  xdotool mousedown "$b"
  sleep 0.2
  for s in 1 2 3 4 5; do
    xdotool mousemove "$((x1 + s * 6))" "$((y1 + s * 3))"
    sleep 0.1
  done
  for s in 1 2 3 4 5 6 7 8; do
    xdotool mousemove "$((x1 + 30 + (x2 - x1 - 30) * s / 8))" "$((y1 + 15 + (y2 - y1 - 15) * s / 8))"
    sleep 0.1
  done
  for s in 1 2 3; do
    xdotool mousemove "$((x2 + s * 2))" "$((y2 + s))"
    sleep 0.2
  done
  xdotool mouseup "$b"
}

count() { find "$1" -maxdepth 1 -type f -name '*.jpg' | wc -l; }

start_x11_session 1700 1000

# The file manager's folder (fm, five pictures) and the viewer's (pics, two).
fm="$work/fm" pics="$work/pics"
mkdir -p "$fm" "$pics"
picture=$(dirname "$0")/../fixtures/camera/Canon.jpg
for name in one two three four five; do cp "$picture" "$fm/$name.jpg"; done
cp "$picture" "$pics/a.jpg"
cp "$picture" "$pics/b.jpg"

# PCManFM on the right, its file area free of the viewer's window, with a session bus of its own
# (ended with the rest).
bus=()
if command -v dbus-daemon >/dev/null; then
  mapfile -t daemon < <(dbus-daemon --session --fork --print-address=1 --print-pid=1)
  [ ${#daemon[@]} -eq 2 ] && { pids+=("${daemon[1]}"); bus=(env DBUS_SESSION_BUS_ADDRESS="${daemon[0]}"); }
fi
"${bus[@]}" pcmanfm "$fm" >"$work/pcmanfm.log" 2>&1 &
pids+=($!)
fm_window=$(timeout 20 xdotool search --sync --onlyvisible --name '^fm$' 2>/dev/null | head -n 1) || true
[ -n "$fm_window" ] || fail "PCManFM's window did not appear"
xdotool windowmove "$fm_window" 1040 100
fx=1040 fy=100
"$viewer" "$pics" >"$work/viewer.log" 2>&1 &
viewer_pid=$!
pids+=($viewer_pid)
viewer_window=$(find_window "$viewer_pid" 'Orvi') || true
[ -n "$viewer_window" ] || fail "the viewer's window did not appear"
xdotool windowmove "$viewer_window" 0 0
sleep 2 # the folder is read and the grid laid out
shot 1-ready

# Cut in the file manager: every file, then a pause in which the viewer sees the clipboard change.
xdotool mousemove "$((fx + 400))" "$((fy + 380))" click 1
sleep 0.3
xdotool key ctrl+a
sleep 0.3
xdotool key ctrl+x
sleep 2
shot 2-cut
# Ctrl+V in the viewer's grid (a click on its first picture gives it the focus).
xdotool mousemove 240 95 click 1
sleep 0.5
xdotool key ctrl+v
wait_for 15 sh -c '[ "$(find "$1" -maxdepth 1 -name "*.jpg" | wc -l)" = 7 ]' sh "$pics" ||
  fail "the paste moved $(($(count "$pics") - 2)) of the 5 files cut in PCManFM"
[ "$(count "$fm")" = 0 ] || fail "$(count "$fm") files were left in PCManFM's folder"
shot 3-pasted
echo "paste: the 5 files cut in PCManFM were moved"

# A picture dragged from the viewer into the file manager's folder (copied or moved there).
sleep 2 # the grid shows the pasted files
drag 1 240 95 "$((fx + 400))" "$((fy + 380))"
wait_for 10 sh -c '[ "$(find "$1" -maxdepth 1 -name "*.jpg" | wc -l)" = 1 ]' sh "$fm" ||
  fail "the picture dragged into PCManFM did not arrive"
shot 4-dragged-to-fm
echo "drag: a picture dragged from the viewer arrived in PCManFM"

# That file dragged from the file manager onto the viewer's folder tree, which takes no drops.
sleep 1
drag 1 "$((fx + 200))" "$((fy + 100))" 60 300
sleep 1.5
shot 5-refused

# A drag out of the viewer to a window of another process still carries its picture.
"$receiver" 1100 650 40 >"$work/received" 2>"$work/receiver.log" &
receiver_pid=$!
pids+=($receiver_pid)
receiver_window=$(find_window "$receiver_pid" '^drop receiver$') || true
[ -n "$receiver_window" ] || fail "the receiver's window did not appear"
drag 1 240 95 1250 800
wait_for 10 sh -c '! kill -0 "$1" 2>/dev/null' sh "$receiver_pid" || fail "nothing was dropped on the receiver"
status=0
wait "$receiver_pid" || status=$?
[ "$status" -eq 0 ] || fail "the receiver ended with $status: $(cat "$work/receiver.log")"
tail -n +3 "$work/received" | tr -d '\r' | grep -q '^file:///' ||
  fail "the drop after the refused one carried no file: $(head -n 2 "$work/received" | tr '\n' ' ')"
echo "drag: after a refused drop from PCManFM, a drag out of the viewer carried $(tail -n +3 "$work/received" | tr -d '\r' | grep -c '^file:///') file"
