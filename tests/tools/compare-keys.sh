#!/usr/bin/env bash
# The compare program on an X server of its own, driven by real X key events: a comparison file
# opened from the command line shows the top-left corner of two 2000 x 1500 pictures at 100 %; the
# keypad's 3 and 1 (with NumLock off they are Page Down and End) and the arrows step both panes
# through their folders and the corner stays in view at the same zoom. Then a comparison file at
# zoom 5 shows two 6000 x 4000 pictures at about 300 x 200 pixels. Everything is checked in
# screenshots.
# compare-keys.sh <OrviMulti>
# COMPARE_SHOTS=<folder> keeps the screenshots there.
set -euo pipefail

if [ -z "${COMPARE_KEYS_LIMITED:-}" ]; then
  export COMPARE_KEYS_LIMITED=1
  exec timeout -k 5 150 bash "$0" "$@"
fi

[ $# -eq 1 ] || { echo "usage: compare-keys.sh <OrviMulti>" >&2; exit 2; }
multi=$(realpath "$1")
for tool in Xvfb xdotool import convert python3; do
  command -v "$tool" >/dev/null || { echo "compare-keys: $tool is not installed" >&2; exit 2; }
done

source "$(dirname "$0")/x11-session.sh"

fail() {
  echo "compare-keys: $*" >&2
  [ -s "$work/multi.log" ] && { echo "--- OrviMulti said:" >&2; tail -n 20 "$work/multi.log" >&2; }
  exit 1
}

shot() { window_shot "$window" "$1" "${COMPARE_SHOTS:-}"; }

# The keycode of a keysym in the server's keymap: keys are sent by keycode, so that the NumLock
# state alone decides whether the keypad key is a digit or a movement key.
keycode() {
  python3 - "$1" <<'PY'
import ctypes, ctypes.util, sys
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XStringToKeysym.restype = ctypes.c_ulong
x.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
print(x.XKeysymToKeycode(d, x.XStringToKeysym(sys.argv[1].encode())))
PY
}

# The Mod2 (NumLock) bit of the keyboard's locked modifiers.
numlock_on() {
  python3 - <<'PY'
import ctypes, ctypes.util, sys
x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
class State(ctypes.Structure):
    _fields_ = [(n, ctypes.c_ubyte) for n in ("group", "locked_group")] + [("base_group", ctypes.c_ushort),
               ("latched_group", ctypes.c_ushort)] + [(n, ctypes.c_ubyte) for n in ("mods", "base_mods",
               "latched_mods", "locked_mods", "compat_state", "grab_mods", "compat_grab_mods",
               "lookup_mods", "compat_lookup_mods")] + [("ptr_buttons", ctypes.c_ushort)]
d = x.XOpenDisplay(None)
s = State()
x.XkbGetState(ctypes.c_void_p(d), 0x100, ctypes.byref(s))
sys.exit(0 if s.locked_mods & 0x10 else 1)
PY
}

# "r", "g", "b", "rg" ... for the colour of pixel X,Y of a screenshot: the channels above 160; "-"
# for none.
colour_at() {
  convert "$1" -crop "1x1+$2+$3" -depth 8 txt:- |
    awk 'NR == 2 { o = index($0, "("); e = index($0, ")"); split(substr($0, o + 1, e - o - 1), c, ",")
                   n = (c[1] > 160 ? "r" : "") (c[2] > 160 ? "g" : "") (c[3] > 160 ? "b" : "")
                   print (n == "" ? "-" : n) }'
}

# The number of pixels of Colour (within Fuzz) in the W x H area at X,Y of a screenshot.
count_of() {
  convert "$1" -crop "$4x$5+$2+$3" +repage -fuzz "${7:-0}%" -fill black +opaque "$6" -fill white \
    -opaque "$6" -format '%[fx:round(mean*w*h)]' info:
}

# What the two panes of the top row show: "<colour> <white pixels>" each. The pictures are grey with
# a 400 x 300 block of their own colour in the top-left corner and a white 20 x 20 square around
# picture point (200, 150); at centre (0.1, 0.1) and 100 % the block fills the view and the square is
# 400 pixels in its middle (the scroll bars at the views' edges are left out).
panes() {
  local shot=$1 top=$((view_top + 10)) height=$((view_height - 20)) half=$((window_width / 2))
  echo "$(colour_at "$shot" 12 "$top") $(count_of "$shot" 60 "$top" $((half - 140)) "$height" white)" \
       "$(colour_at "$shot" $((half + 12)) "$top") $(count_of "$shot" $((half + 60)) "$top" $((half - 140)) "$height" white)"
}

start_x11_session 1000 700

# Two folders of four pictures; the n-th picture of each has the n-th colour.
colours=(red lime blue yellow)
names=(r g b rg)
for folder in a b; do
  mkdir -p "$work/$folder"
  for n in 0 1 2 3; do
    convert -size 2000x1500 xc:gray50 -fill "${colours[$n]}" -draw 'rectangle 0,0 399,299' \
      -fill white -draw 'rectangle 190,140 209,159' "$work/$folder/p$n.png"
  done
done
printf '[CMP]\nzoom=100\nx=0.1\ny=0.1\nfile0=%s\nfile1=%s\n' "$work/a/p0.png" "$work/b/p0.png" >"$work/corner.cmp"

"$multi" "$work/corner.cmp" >"$work/multi.log" 2>&1 &
multi_pid=$!
pids+=("$multi_pid")
window=$(find_window "$multi_pid" '^Orvi 画像比較ツール$') || true
[ -n "$window" ] || fail "the compare window did not appear"

# Where the top row's views lie: the first row, from the top, whose left pane pixel shows a picture
# colour, and how far it goes.
expect() {
  local want=$1 what=$2 got=""
  for _ in $(seq 15); do
    shot "$what"
    got=$(panes "$work/$what.png")
    [ "$got" = "$want" ] && { echo "$what: $got"; return 0; }
    sleep 0.25
  done
  fail "$what: the panes show \"$got\", not \"$want\""
}
locate_views() {
  local shot=$1 col
  col=$(convert "$shot" -crop "1x100000+12+0" -depth 8 txt:- |
    awk 'NR > 1 { o = index($0, "("); e = index($0, ")"); split(substr($0, o + 1, e - o - 1), c, ",")
                  y = substr($0, index($0, ",") + 1) + 0
                  if (c[1] > 200 && c[2] < 60 && c[3] < 60) { if (first == "") first = y; last = y } }
         END { print first, last }')
  read -r view_top view_bottom <<<"$col"
  [ -n "$view_top" ] || return 1
  view_height=$((view_bottom - view_top + 1))
  window_width=$(identify -format '%w' "$shot")
}
for _ in $(seq 60); do
  shot start
  locate_views "$work/start.png" && break
  sleep 0.25
done
[ -n "${view_top:-}" ] || fail "the first pane shows no part of its picture's corner"
expect "r 400 r 400" opened

# A click on the first pane gives the zoom track bar the keys.
xdotool mousemove --window "$window" 200 $((view_top + view_height / 2)) click 1
sleep 0.3

kp3=$(keycode KP_3) kp1=$(keycode KP_1)
# Real key events (XTEST) into the focused window.
key() {
  xdotool windowfocus --sync "$window" 2>/dev/null || true
  xdotool key "$1"
}
if numlock_on; then xdotool key Num_Lock; fi
numlock_on && fail "NumLock stays on"
key "$kp3"; expect "g 400 g 400" "KP_Next"
key "$kp3"; expect "b 400 b 400" "KP_Next-2"
key "$kp1"; expect "g 400 g 400" "KP_End"
xdotool key Num_Lock
numlock_on || fail "NumLock does not come on"
key "$kp3"; expect "b 400 b 400" "KP_3"
key "$kp3"; expect "rg 400 rg 400" "KP_3-2"
key "$kp1"; expect "b 400 b 400" "KP_1"
key Left; expect "g 400 g 400" "Left"
key Right; expect "b 400 b 400" "Right"
xdotool key Num_Lock
echo "keypad 3 and 1 step with NumLock off and on, the arrows too; the corner and the zoom stay"

# A comparison file at zoom 5: two 6000 x 4000 pictures at 300 x 200 pixels each.
kill "$multi_pid" 2>/dev/null || true
wait "$multi_pid" 2>/dev/null || true
convert -size 6000x4000 xc:blue -quality 90 "$work/large.jpg"
printf '[CMP]\nzoom=5\nfile0=%s\nfile1=%s\n' "$work/large.jpg" "$work/large.jpg" >"$work/small.cmp"
"$multi" "$work/small.cmp" >"$work/multi.log" 2>&1 &
multi_pid=$!
pids+=("$multi_pid")
window=$(find_window "$multi_pid" '^Orvi 画像比較ツール$') || true
[ -n "$window" ] || fail "the second compare window did not appear"
# Blue pixels in each half of the top row, 300 x 200 = 60000 give or take the edges' blend.
near_60000() { [ "$1" -ge 59000 ] && [ "$1" -le 61000 ]; }
got=""
for _ in $(seq 30); do
  shot small
  w=$(identify -format '%w' "$work/small.png")
  read -r left right < <(echo "$(count_of "$work/small.png" 0 0 $((w / 2)) 400 blue 20)" \
                              "$(count_of "$work/small.png" $((w / 2)) 0 $((w / 2)) 400 blue 20)")
  got="$left $right"
  near_60000 "$left" && near_60000 "$right" && break
  sleep 0.25
done
near_60000 "$left" && near_60000 "$right" || fail "at zoom 5 the panes show \"$got\" blue pixels, not 300 x 200 each"
echo "zoom 5: two 6000 x 4000 pictures at 300 x 200 pixels"
