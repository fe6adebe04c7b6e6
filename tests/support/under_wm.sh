#!/usr/bin/env bash
# Runs a window test under a window manager, as on a desktop: starts one
# (openbox, or the one --wm names: openbox, xfwm4 or icewm) on $DISPLAY
# (normally a fresh Xvfb of xvfb-run), waits until it manages the screen,
# runs the command and ends the window manager afterwards. The command sees
# K390_TEST_WM set to the window manager's name. Without the window manager
# it exits 77 (skipped), and 1 in CI (CI=true), where a test that cannot run
# must not count as passed.
set -u
wm=openbox
if [ "${1:-}" = --wm ]; then
  wm=${2:-}
  shift 2 || true
fi
if [ $# -lt 1 ]; then
  echo "usage: under_wm.sh [--wm openbox|xfwm4|icewm] COMMAND [ARG...]" >&2
  exit 2
fi
cannot_run() {
  if [ "${CI:-}" = true ]; then
    echo "under_wm.sh: cannot run in CI: $1" >&2
    exit 1
  fi
  echo "under_wm.sh: skipped: $1" >&2
  exit 77
}
case "$wm" in
  openbox|xfwm4|icewm) ;;
  *) echo "under_wm.sh: unknown window manager '$wm'" >&2; exit 2 ;;
esac
command -v "$wm" >/dev/null 2>&1 || cannot_run "$wm missing (setup.sh installs openbox and xfwm4; icewm is Debian's package icewm)"
command -v xprop >/dev/null 2>&1 || cannot_run "xprop missing (setup.sh installs x11-utils)"
[ -n "${DISPLAY:-}" ] || cannot_run "no X display (run it under xvfb-run)"
# A private configuration home keeps the user's window manager settings out
# of the test and the window manager's files out of the user's folders.
wm_home=$(mktemp -d "${TMPDIR:-/tmp}/k390-wm.XXXXXX")
# A settings daemon the window manager's bus started may still be writing
# into it as it ends with the bus: the removal is tried again meanwhile.
remove_home() {
  for _ in $(seq 1 40); do
    rm -rf "$wm_home" 2>/dev/null && return
    sleep 0.05
  done
  rm -rf "$wm_home"
}
trap remove_home EXIT
case "$wm" in
  openbox)
    XDG_CONFIG_HOME="$wm_home" XDG_CACHE_HOME="$wm_home" openbox --sm-disable \
      >"$wm_home/wm.log" 2>&1 &
    ;;
  xfwm4)
    # xfwm4 reads its settings through xfconf, which it reaches over a
    # session bus: a private one lives and ends with the window manager.
    command -v dbus-run-session >/dev/null 2>&1 || cannot_run "dbus-run-session missing (setup.sh installs dbus)"
    XDG_CONFIG_HOME="$wm_home" XDG_CACHE_HOME="$wm_home" HOME="$wm_home" \
      dbus-run-session -- xfwm4 --replace --sm-client-disable >"$wm_home/wm.log" 2>&1 &
    ;;
  icewm)
    HOME="$wm_home" ICEWM_PRIVCFG="$wm_home" icewm >"$wm_home/wm.log" 2>&1 &
    ;;
esac
wm_pid=$!
# The window manager names itself on the root window and sets the work area
# once it manages the screen (xfwm4 sets the work area first).
ready=0
for _ in $(seq 1 400); do
  if xprop -root _NET_WORKAREA 2>/dev/null | grep -q '=' &&
     xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
    ready=1
    break
  fi
  kill -0 "$wm_pid" 2>/dev/null || break
  sleep 0.05
done
if [ "$ready" != 1 ]; then
  echo "under_wm.sh: $wm did not start" >&2
  cat "$wm_home/wm.log" >&2
  kill "$wm_pid" 2>/dev/null
  exit 1
fi
K390_TEST_WM=$wm "$@"
status=$?
# dbus-run-session ends its bus when xfwm4 ends; the window manager is its
# child, so the whole group of the background job is ended.
pkill -P "$wm_pid" 2>/dev/null
kill "$wm_pid" 2>/dev/null
wait "$wm_pid" 2>/dev/null
exit $status
