#!/usr/bin/env bash
# How long Orvi takes to close while its thumbnail pass runs: from the menu's exit command to the
# window's hiding and to the process's end, on a real X display (Xvfb) driven with xdotool.
#   bench/close-time.sh <Orvi binary> <folder of large pictures> [runs, default 5] [picture]
# With "picture" as the fourth argument the first picture is opened just before the exit.
# Prefix with "taskset -c 0,1" to measure on two cores. Needs xvfb, xdotool, bc.
set -euo pipefail
orvi=$1; folder=$2; runs=${3:-5}; mode=${4:-}
# A display of its own: Xvfb picks a free number and writes it to the pipe.
exec 3< <(Xvfb -displayfd 1 -screen 0 1600x1000x24 2>/dev/null)
read -r number <&3
export DISPLAY=:$number
trap 'pkill -f "Xvfb -displayfd 1" 2>/dev/null || true' EXIT
config=$(mktemp -d)
for run in $(seq 1 "$runs"); do
  XDG_CONFIG_HOME=$config HOME=$config "$orvi" "$folder" >"$config/run$run.log" 2>&1 &
  pid=$!
  for _ in $(seq 1 100); do
    [ -n "$(xdotool search --onlyvisible --name '^Orvi' 2>/dev/null)" ] && break
    sleep 0.1
  done
  sleep 1.5 # the thumbnail pass is under way
  xdotool mousemove 300 300 click 1
  sleep 0.2
  if [ "$mode" = picture ]; then xdotool key Return; sleep 0.05; fi
  xdotool key alt+f
  sleep 0.3
  start=$(date +%s.%N)
  xdotool key x
  hidden=""
  while kill -0 $pid 2>/dev/null; do
    if [ -z "$hidden" ] && [ -z "$(xdotool search --onlyvisible --name '^Orvi' 2>/dev/null)" ]; then
      hidden=$(date +%s.%N)
    fi
    sleep 0.005
  done
  ended=$(date +%s.%N)
  [ -z "$hidden" ] && hidden=$ended
  printf 'run %d: hidden after %.3f s, ended after %.3f s\n' "$run" "$(echo "$hidden - $start" | bc)" \
    "$(echo "$ended - $start" | bc)"
done
echo "logs in $config"
