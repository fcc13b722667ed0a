#!/usr/bin/env bash
# The viewer hands pictures to the compare program, both as real processes on an X server of their
# own: a viewer marks its three pictures and sends them with "画像比較ツールで開く(&V)", which starts
# OrviMulti from the viewer's folder; a second viewer sends its current picture with
# "画像比較ツールに送る(&M)", which lands in the same compare window. Each pane's picture (a square of
# its own colour centred on black) is looked for in screenshots.
# compare-handover.sh <Orvi> <fixture folder>     (OrviMulti lies beside Orvi)
# COMPARE_SHOTS=<folder> keeps the screenshots there.
set -euo pipefail

if [ -z "${COMPARE_LIMITED:-}" ]; then
  export COMPARE_LIMITED=1
  exec timeout -k 5 80 bash "$0" "$@"
fi

[ $# -eq 2 ] || { echo "usage: compare-handover.sh <Orvi> <fixture folder>" >&2; exit 2; }
viewer=$(realpath "$1") fixtures=$2
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "compare-handover: $tool is not installed" >&2; exit 2; }
done

source "$(dirname "$0")/x11-session.sh"
# The viewers are started in subshells and the compare program by a viewer: their process ids are
# kept in files, so that only this test's own processes are ended.
extra_cleanup() {
  local pid
  for pid in $(cat "$work"/*.pid 2>/dev/null); do kill "$pid" 2>/dev/null || true; done
}

shot() { window_shot "$1" "$2" "${COMPARE_SHOTS:-}"; }

fail() {
  echo "compare-handover: $*" >&2
  for log in "$work"/*.log; do [ -s "$log" ] && { echo "--- $(basename "$log"):" >&2; tail -n 20 "$log" >&2; }; done
  exit 1
}

start_x11_session 1400 900

# Camera pictures (white, with their Exif) coloured so that each pane's picture can be told apart:
# red, green and blue for the first viewer's three, yellow for the second viewer's one.
mkdir -p "$work/three" "$work/one"
colour() { convert "$fixtures/$1.jpg" -fill "$2" -colorize 100 "$3/$1.jpg"; }
colour Canon red "$work/three"
colour Nikon lime "$work/three"
colour Sony blue "$work/three"
colour Casio yellow "$work/one"

# Starts a viewer on Folder; prints its pid and window.
start_viewer() {
  "$viewer" "$1" >"$work/viewer-$2.log" 2>&1 &
  local pid=$!
  echo "$pid" >"$work/viewer-$2.pid"
  local window
  window=$(find_window "$pid" 'Orvi') || true
  [ -n "$window" ] || fail "the viewer's window did not appear"
  echo "$pid $window"
}

# Keys into a window, one chord after another with a pause.
keys() {
  local window=$1; shift
  local chord
  for chord in "$@"; do
    xdotool windowraise "$window" windowfocus --sync "$window"
    xdotool key "$chord"
    sleep 0.4
  done
}

# The coloured squares down the column at X of a screenshot, top to bottom, each named by the
# channels above the middle ("r", "rg", "b" ...); runs of one colour at least 30 pixels long count,
# black and the grey of the bars do not.
squares_down() {
  convert "$1" -crop "1x100000+$2+0" -depth 8 txt:- |
    awk 'NR > 1 {
           o = index($0, "("); e = index($0, ")")
           split(substr($0, o + 1, e - o - 1), c, ","); r = c[1] + 0; g = c[2] + 0; b = c[3] + 0
           name = (r > 160 ? "r" : "") (g > 160 ? "g" : "") (b > 160 ? "b" : "")
           hi = (r > g ? r : g); hi = (hi > b ? hi : b); lo = (r < g ? r : g); lo = (lo < b ? lo : b)
           if (name == "" || (hi - lo < 40 && hi < 250)) name = "-"
           if (name == last) run++; else { if (run >= 30 && last != "-") out = out " " last; run = 1; last = name }
         }
         END { if (run >= 30 && last != "-") out = out " " last; sub(/^ /, "", out); print out }'
}

# The squares of the four-pane layout in pane order (left column over right column): "1 3 | 2 4".
squares() {
  local w
  w=$(identify -format '%w' "$1")
  echo "$(squares_down "$1" $((w / 4))) | $(squares_down "$1" $((3 * w / 4)))"
}

read -r first_pid first_window < <(start_viewer "$work/three" first)
sleep 2
# Edit → 選択 → すべて選択(&A), then Edit → 選択 → 画像比較ツールで開く(&V).
keys "$first_window" alt+e Right a
keys "$first_window" alt+e Right v

multi_window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Orvi 画像比較ツール$' 2>/dev/null | head -n 1) || true
[ -n "$multi_window" ] || fail "the compare window did not appear"
multi_pid=$(xdotool getwindowpid "$multi_window")
echo "$multi_pid" >"$work/multi.pid"
sleep 2
shot "$multi_window" compare-1
# The four-pane layout: panes 1 and 3 on the left show their pictures, pane 2 on the right; pane 4
# is empty.
got=$(squares "$work/compare-1.png")
[ "$got" = "r b | g" ] || fail "after the first hand-over the panes show \"$got\", not \"r b | g\""
echo "first hand-over: three pictures in the four-pane layout ($got)"

# A second viewer sends its current picture: it lands in pane 4 of the same window.
read -r second_pid second_window < <(start_viewer "$work/one" second)
sleep 2
# Tools → 画像比較ツールに送る(&M), the second item with that mnemonic after ファイル名変更(&M).
keys "$second_window" alt+t m m Return
sleep 2
# One compare window on this display, of the same process.
[ "$(xdotool search --onlyvisible --name '^Orvi 画像比較ツール$' 2>/dev/null | wc -l)" = 1 ] || fail "a second compare program was started"
[ "$(xdotool getwindowpid "$multi_window")" = "$multi_pid" ] || fail "the compare window changed"
shot "$multi_window" compare-2
got=$(squares "$work/compare-2.png")
[ "$got" = "r b | g rg" ] || fail "after the second hand-over the panes show \"$got\", not \"r b | g rg\""
echo "second hand-over: added to the same window as pane 4 ($got)"
