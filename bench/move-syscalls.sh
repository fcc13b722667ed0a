#!/usr/bin/env bash
# The system calls of a move of N files between two folders of one disk, per file: the batch
# (file_batch_tool, a whole process) beside mv, both counted by `strace -c -f`.
#   bench/move-syscalls.sh <file_batch_tool> [files, default 200] [disk folder, default $TMPDIR or /tmp]
# Prefix with "taskset -c 4-7" to keep it off other work. Needs strace.
set -euo pipefail
tool=$1; n=${2:-200}; disk=${3:-${TMPDIR:-/tmp}}
work=$(mktemp -d "$disk/orvi-move-syscalls-XXXXXX")
trap 'rm -rf "$work"' EXIT

count() { # name, command...: the calls of the command, per file, those made at least once per file
  local name=$1; shift
  rm -rf "$work/from" "$work/to"; mkdir "$work/from" "$work/to"
  for i in $(seq -w 1 "$n"); do head -c 12000 /dev/urandom >"$work/from/p$i.jpg"; done
  sync
  strace -f -c -o "$work/$name.txt" "$@" >/dev/null
  echo "== $name: system calls per file (calls / $n files; errors in brackets)"
  awk -v n="$n" '
    /^[ 0-9.]+ +[0-9.]+ +[0-9]+ +[0-9]+/ && $NF != "total" {
      calls = $4; errors = (NF == 6) ? $5 : 0; name = $NF
      if (calls / n >= 0.5) printf "  %-12s %6.2f  [%0.2f]\n", name, calls / n, errors / n
      total += calls
    }
    END { printf "  %-12s %6.2f  (all calls)\n", "total", total / n }' "$work/$name.txt"
}

files() { for i in $(seq -w 1 "$n"); do printf '%s\n' "$work/from/p$i.jpg"; done; }
mapfile -t sources < <(files)
count file_batch_tool "$tool" move "$work/to" "${sources[@]}"
count mv mv "${sources[@]}" "$work/to"
