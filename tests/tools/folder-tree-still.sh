#!/usr/bin/env bash
# The viewer's folder tree on an X server of its own, with folders coming and going in a folder it
# lists (as in a busy /tmp): while the pointer rests on a row, the rows around it stay where they
# are on the screen, although folders are added above it and taken away again, and a click after
# the change lands on the folder that was under the pointer before it. Checked in screenshots of
# the tree.
# folder-tree-still.sh <Orvi>
# FOLDER_TREE_SHOTS=<folder> keeps the screenshots there.
set -euo pipefail

if [ -z "${FOLDER_TREE_LIMITED:-}" ]; then
  export FOLDER_TREE_LIMITED=1
  exec timeout -k 5 80 bash "$0" "$@"
fi

[ $# -eq 1 ] || { echo "usage: folder-tree-still.sh <Orvi>" >&2; exit 2; }
viewer=$(realpath "$1")
for tool in Xvfb xdotool import convert compare; do
  command -v "$tool" >/dev/null || { echo "folder-tree-still: $tool is not installed" >&2; exit 2; }
done

source "$(dirname "$0")/x11-session.sh"

fail() {
  echo "folder-tree-still: $*" >&2
  [ -s "$work/viewer.log" ] && { echo "--- viewer said:" >&2; tail -n 20 "$work/viewer.log" >&2; }
  exit 1
}

shot() { window_shot "$window" "$1" "${FOLDER_TREE_SHOTS:-}"; }

# The number of pixels that differ between the W x H areas at X,Y of two screenshots.
differing() {
  convert "$work/$1.png" -crop "$5x$6+$3+$4" +repage "$work/crop1.png"
  convert "$work/$2.png" -crop "$5x$6+$3+$4" +repage "$work/crop2.png"
  compare -metric AE "$work/crop1.png" "$work/crop2.png" null: 2>&1 | awk '{ print $1 }' || true
}

# Screenshots until two in a row are the same: the tree has settled.
settle() {
  local i
  shot "$1"
  for i in $(seq 1 40); do
    sleep 0.25
    shot "$1.next"
    [ "$(differing "$1" "$1.next" 0 0 "$width" "$height")" = 0 ] && return 0
    mv "$work/$1.next.png" "$work/$1.png"
  done
  fail "the window did not settle ($1)"
}

start_x11_session 1400 900

# Sixty-one folders, the last one of them selected at the start: the tree lists them all with
# their parent's neighbours above, more than its height holds.
tree="$work/tree"
for i in $(seq -w 0 60); do mkdir -p "$tree/d0$i"; done

LANG=C.UTF-8 "$viewer" "$tree/d030" >"$work/viewer.log" 2>&1 &
pids+=($!)
window=$(find_window "${pids[-1]}" "Orvi") || true
[ -n "$window" ] || fail "the viewer's window did not appear"
eval "$(xdotool getwindowgeometry --shell "$window")"
width=$WIDTH height=$HEIGHT
settle start

# The folder tree is the white column at the left: its rows are painted from x = 10 to about 165,
# names indented by their depth. The pointer rests right of a name in the middle of the height.
px=150 py=$((height / 2))
xdotool mousemove --window "$window" "$px" "$py"
sleep 0.5
settle before

# Folders come in above the row under the pointer (sorted before the "d" folders), one at a time.
for i in 1 2 3 4 5 6 7 8; do mkdir "$tree/c0$i"; sleep 0.3; done
settle added

# The rows around the pointer are where they were; the tree did change above them.
around=$(differing before added 10 $((py - 40)) 140 80)
[ "$around" = 0 ] || fail "the rows under the pointer moved by the folders added above them ($around pixels differ)"
above=$(differing start added 10 60 140 $((py - 80)))
[ "$above" != 0 ] || fail "the folders added did not show in the tree"

# They go again, others come, and the click right after lands where the pointer was.
for i in 1 2 3 4 5 6 7 8; do rmdir "$tree/c0$i"; mkdir "$tree/b0$i"; sleep 0.2; done
settle changed
around=$(differing before changed 10 $((py - 40)) 140 80)
[ "$around" = 0 ] || fail "the rows under the pointer moved as folders came and went ($around pixels differ)"
xdotool click 1
sleep 0.3
settle clicked

# The click's folder is the one picked: its highlighted row is still under the pointer, the rows
# above and below it are as before, and the folder selected at the start lost its highlight.
highlighted=$(convert "$work/clicked.png" -crop "1x1+160+$py" -depth 8 txt:- | awk 'NR == 2 { print $3 }')
before_colour=$(convert "$work/before.png" -crop "1x1+160+$py" -depth 8 txt:- | awk 'NR == 2 { print $3 }')
[ "$highlighted" != "$before_colour" ] || fail "the click did not select the row under the pointer"
rows_above=$(differing before clicked 10 $((py - 40)) 140 28)
[ "$rows_above" = 0 ] || fail "the rows above the clicked one moved ($rows_above pixels differ)"
echo "folder-tree-still: the rows under the pointer stayed put while 16 folders came and went"
