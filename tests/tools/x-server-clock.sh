#!/usr/bin/env bash
# The guard on the X server's clock, on an X server of its own: after a selection request stamped
# far ahead of the server's clock, a copy still takes the clipboard back from another client. The
# same run without the guard shows the fault it guards against (reported, not required: a later Qt
# may not have it).
# x-server-clock.sh <x_server_clock_check>
set -euo pipefail

if [ -z "${X_SERVER_CLOCK_LIMITED:-}" ]; then
  export X_SERVER_CLOCK_LIMITED=1
  exec timeout -k 5 50 bash "$0" "$@"
fi

[ $# -eq 1 ] || { echo "usage: x-server-clock.sh <x_server_clock_check>" >&2; exit 2; }
check=$(realpath "$1")
command -v Xvfb >/dev/null || { echo "x-server-clock: Xvfb is not installed" >&2; exit 2; }

source "$(dirname "$0")/x11-session.sh"
fail() { echo "x-server-clock: $*" >&2; exit 1; }

start_x11_session 640 480
"$check" --unguarded || echo "(without the guard the copy did not take the clipboard back: the fault is there)"
"$check" || fail "with the guard, the copy after a request stamped ahead of the server's clock did not take the clipboard"
