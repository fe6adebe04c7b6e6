#!/usr/bin/env bash
# Runs a window test under a window manager, as on a desktop: starts one
# (openbox, or the one --wm names: openbox, xfwm4, icewm or fluxbox) on $DISPLAY,
# waits until it manages the screen, runs the command and ends the window
# manager afterwards. With --xvfb SCREEN (such as 1920x1080x24) it first
# starts an X server of its own (Xvfb) on a display the server picks
# itself, free at that moment, and ends it afterwards: test runs started at
# once cannot end up on one display, as two xvfb-run -a can. The command
# sees K390_TEST_WM set to the window manager's name. Without the window
# manager it exits 77 (skipped), and 1 in CI (CI=true), where a test that
# cannot run must not count as passed.
set -u
wm=openbox
xvfb=
while :; do
  case "${1:-}" in
    --wm) wm=${2:-}; shift 2 || true ;;
    --xvfb) xvfb=${2:-}; shift 2 || true ;;
    *) break ;;
  esac
done
if [ $# -lt 1 ]; then
  echo "usage: under_wm.sh [--xvfb SCREEN] [--wm openbox|xfwm4|icewm|fluxbox] COMMAND [ARG...]" >&2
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
  openbox|xfwm4|icewm|fluxbox) ;;
  *) echo "under_wm.sh: unknown window manager '$wm'" >&2; exit 2 ;;
esac
command -v "$wm" >/dev/null 2>&1 || cannot_run "$wm missing (setup.sh installs openbox, xfwm4, icewm and fluxbox)"
command -v xprop >/dev/null 2>&1 || cannot_run "xprop missing (setup.sh installs x11-utils)"
if [ -n "$xvfb" ]; then
  command -v Xvfb >/dev/null 2>&1 || cannot_run "Xvfb missing (setup.sh installs xvfb)"
else
  [ -n "${DISPLAY:-}" ] || cannot_run "no X display (run it under xvfb-run, or give --xvfb SCREEN)"
fi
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
xvfb_pid=
wm_pid=
# Waits up to 5 s for the background job to end after its SIGTERM, then
# kills it: a window manager or server that does not end must not hold the
# test until its timeout.
reap() {
  for _ in $(seq 1 50); do
    kill -0 "$1" 2>/dev/null || break
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null
  wait "$1" 2>/dev/null
}
end_wm() {
  # dbus-run-session ends its bus when xfwm4 ends; the window manager is its
  # child, so the whole group of the background job is ended.
  [ -n "$wm_pid" ] || return 0
  pkill -P "$wm_pid" 2>/dev/null
  kill "$wm_pid" 2>/dev/null
  reap "$wm_pid"
  wm_pid=
}
end_server() {
  [ -n "$xvfb_pid" ] || return 0
  kill "$xvfb_pid" 2>/dev/null
  reap "$xvfb_pid"
  xvfb_pid=
}
end_all() {
  end_wm
  end_server
  remove_home
}
trap end_all EXIT

# Starts an X server of this run's own and sets DISPLAY to it; false when
# it did not start or cannot be reached with the run's key. The server
# takes every key of its file, whatever display it names; the clients'
# file names the display the server picked, which it writes into the file
# once it takes connections.
start_server() {
  : >"$wm_home/display"
  Xvfb -displayfd 9 -screen 0 "$xvfb" -nolisten tcp -auth "$wm_home/key" 9>"$wm_home/display" 8>&- \
    >"$wm_home/xvfb.log" 2>&1 &
  xvfb_pid=$!
  local display=
  for _ in $(seq 1 400); do
    if [ "$(wc -l <"$wm_home/display")" -ge 1 ]; then
      display=$(head -n 1 "$wm_home/display")
      break
    fi
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  [ -n "$display" ] || return 1
  export DISPLAY=":$display"
  xauth -f "$XAUTHORITY" add "$DISPLAY" . "$key" >/dev/null 2>&1 && timeout 10 xprop -root >/dev/null 2>&1
}

# Starts the window manager on DISPLAY and waits until it manages the
# screen: it names itself on the root window and sets the work area
# (xfwm4 sets the work area first; icewm names itself first, and sets the
# work area with its task bar already taken off). False when it did not.
start_wm() {
  case "$wm" in
    openbox)
      XDG_CONFIG_HOME="$wm_home" XDG_CACHE_HOME="$wm_home" openbox --sm-disable \
        >"$wm_home/wm.log" 2>&1 8>&- &
      ;;
    xfwm4)
      # xfwm4 reads its settings through xfconf, which it reaches over a
      # session bus: a private one lives and ends with the window manager.
      XDG_CONFIG_HOME="$wm_home" XDG_CACHE_HOME="$wm_home" HOME="$wm_home" \
        dbus-run-session -- xfwm4 --replace --sm-client-disable >"$wm_home/wm.log" 2>&1 8>&- &
      ;;
    icewm)
      HOME="$wm_home" ICEWM_PRIVCFG="$wm_home" icewm >"$wm_home/wm.log" 2>&1 8>&- &
      ;;
    fluxbox)
      # fluxbox writes its first configuration into ~/.fluxbox.
      HOME="$wm_home" fluxbox >"$wm_home/wm.log" 2>&1 8>&- &
      ;;
  esac
  wm_pid=$!
  for _ in $(seq 1 400); do
    if timeout 10 xprop -root _NET_WORKAREA 2>/dev/null | grep -q '=' &&
       timeout 10 xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'; then
      return 0
    fi
    kill -0 "$wm_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "under_wm.sh: $wm did not start on $DISPLAY" >&2
  cat "$wm_home/wm.log" >&2
  return 1
}

[ "$wm" != xfwm4 ] || command -v dbus-run-session >/dev/null 2>&1 ||
  cannot_run "dbus-run-session missing (setup.sh installs dbus)"
if [ -z "$xvfb" ]; then
  start_wm || exit 1
else
  # Servers that start at once can at times both take one display, and a
  # client of one then reaches the other, or none (one start in seventy
  # here with 24 together, and in full test runs, where a window manager
  # then could not open its display). So the servers of these runs start
  # one at a time, under a lock held until the window manager manages the
  # screen; the server holds a key of this run's own; and a server its
  # clients cannot reach with that key, or on which the window manager
  # does not start, is ended and another started.
  key=$(mcookie)
  xauth -f "$wm_home/key" add :0 . "$key" >/dev/null 2>&1
  export XAUTHORITY="$wm_home/auth"
  # (The braces keep the quieted errors to the opening of the lock: a
  # bare exec would send everything after it to /dev/null.)
  if { exec 8>>"${TMPDIR:-/tmp}/k390-xvfb.lock"; } 2>/dev/null; then
    flock -w 120 8
  fi
  started=0
  for _try in 1 2 3 4 5; do
    if start_server; then
      if start_wm; then
        started=1
        break
      fi
      end_wm
    fi
    echo "under_wm.sh: the X server on ${DISPLAY:-?} cannot be used; starting another" >&2
    cat "$wm_home/xvfb.log" >&2
    end_server
  done
  exec 8>&-
  if [ "$started" != 1 ]; then
    echo "under_wm.sh: no X server with $wm could be started" >&2
    exit 1
  fi
fi
K390_TEST_WM=$wm "$@"
status=$?
end_wm
exit $status
