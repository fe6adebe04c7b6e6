#!/usr/bin/env bash
# Runs a window test under a window manager, as on a desktop: starts openbox
# on $DISPLAY (normally a fresh Xvfb of xvfb-run), waits until it manages the
# screen, runs the command and ends the window manager afterwards. The
# command sees K390_TEST_WM=openbox. Without openbox it exits 77 (skipped).
set -u
if [ $# -lt 1 ]; then
  echo "usage: under_wm.sh COMMAND [ARG...]" >&2
  exit 2
fi
if ! command -v openbox >/dev/null 2>&1 || ! command -v xprop >/dev/null 2>&1; then
  echo "under_wm.sh: openbox or xprop missing (setup.sh installs them)" >&2
  exit 77
fi
# A private configuration home keeps the user's openbox settings out of the
# test and the window manager's files out of the user's folders.
wm_home=$(mktemp -d "${TMPDIR:-/tmp}/k390-wm.XXXXXX")
trap 'rm -rf "$wm_home"' EXIT
XDG_CONFIG_HOME="$wm_home" XDG_CACHE_HOME="$wm_home" openbox --sm-disable \
  >"$wm_home/openbox.log" 2>&1 &
wm_pid=$!
# The window manager sets the work area on the root window once it manages
# the screen.
ready=0
for _ in $(seq 1 200); do
  if xprop -root _NET_WORKAREA 2>/dev/null | grep -q '='; then
    ready=1
    break
  fi
  kill -0 "$wm_pid" 2>/dev/null || break
  sleep 0.05
done
if [ "$ready" != 1 ]; then
  echo "under_wm.sh: openbox did not start" >&2
  cat "$wm_home/openbox.log" >&2
  kill "$wm_pid" 2>/dev/null
  exit 1
fi
K390_TEST_WM=openbox "$@"
status=$?
kill "$wm_pid" 2>/dev/null
wait "$wm_pid" 2>/dev/null
exit $status
