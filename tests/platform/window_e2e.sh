#!/usr/bin/env bash
# A real window under Xvfb: CreateWindowExA's popup shows at its position and size, a click
# and a key sent with xdotool through XTEST arrive as the right messages (with GetCursorPos
# at the click), a shrunk screen is WM_DISPLAYCHANGE with the new metrics, and SIGTERM makes
# the program close its window and exit with status 0.
# Then a real message box: it shows, blocks, and Return answers it with IDOK; SIGTERM while it
# is open closes it.
# Exits 77 (skipped) when Xvfb is not installed.
set -u
probe=$1
command -v Xvfb >/dev/null || { echo "Xvfb is not installed: skipped"; exit 77; }
for tool in xdotool xwininfo xrandr; do
  command -v $tool >/dev/null || { echo "$tool is missing"; exit 1; }
done

work=$(mktemp -d)
xvfb=""
program=""
cleanup() {
  [[ -n $program ]] && kill "$program" 2>/dev/null
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null
  wait 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; echo "program output:"; cat "$work/out" "$work/err" 2>/dev/null; exit 1; }

# Our own X server.
source "$(dirname "$0")/../xvfb.sh"
start_xvfb 1280x1024x24 "$work/xvfb.log" || fail "no X server could be started"
unset SDL_VIDEODRIVER

# Signals at their default even when this script runs in the background.
env --default-signal=INT,TERM "$probe" window 100 120 300 200 >"$work/out" 2>"$work/err" &
program=$!
for _ in $(seq 100); do
  grep -q ready "$work/out" 2>/dev/null && break
  sleep 0.1
done
grep -q ready "$work/out" || fail "the window was not made"

window=$(xwininfo -root -tree | grep '"Platform Probe"' | head -1 | awk '{print $1}')
[[ -n $window ]] || fail "no window named Platform Probe"
info=$(xwininfo -id "$window")
field() { echo "$info" | sed -n "s/^ *$1: *//p"; }
[[ $(field "Absolute upper-left X") == 100 ]] || fail "x is $(field "Absolute upper-left X"), wanted 100"
[[ $(field "Absolute upper-left Y") == 120 ]] || fail "y is $(field "Absolute upper-left Y"), wanted 120"
[[ $(field Width) == 300 ]] || fail "width is $(field Width), wanted 300"
[[ $(field Height) == 200 ]] || fail "height is $(field Height), wanted 200"
[[ $(field "Map State") == IsViewable ]] || fail "the window is not shown"

expect() {   # waits for a line of output
  for _ in $(seq 50); do
    grep -qxF "$1" "$work/out" && return 0
    sleep 0.1
  done
  fail "no line \"$1\""
}

# Sends SIGTERM and waits up to 5 s for the program to end with status 0; $1 says when.
terminate() {
  kill -TERM $program
  for _ in $(seq 50); do
    kill -0 $program 2>/dev/null || break
    sleep 0.1
  done
  kill -0 $program 2>/dev/null && fail "the program did not end on SIGTERM$1"
  wait $program
  local status=$?
  program=""
  [[ $status == 0 ]] || fail "exit status $status after SIGTERM$1, wanted 0"
}

xdotool mousemove 150 170
sleep 0.2
xdotool click 1
expect "WM_LBUTTONDOWN 50 50 cursor 150 170"
expect "WM_LBUTTONUP 50 50 cursor 150 170"
xdotool key a
expect "WM_KEYDOWN 65"
expect "WM_KEYUP 65"
# The screen shrunk under its output's mode (xrandr then fails to fit the output, but the
# screen has shrunk): the window is told, and the metrics follow.
xrandr --fb 640x480 >/dev/null 2>&1
expect "WM_DISPLAYCHANGE 32 640 480 metrics 640 480"

terminate ""
grep -qxF WM_CLOSE "$work/out" || fail "SIGTERM did not close the window"

# Starts the probe showing its message box (env's options first, such as signals at their
# default) and waits up to 10 s for the box's window, which has a UTF-8 name only: found
# through the window tree. box is its id, empty when none appeared.
open_box() {
  env "$@" "$probe" box >"$work/out" 2>"$work/err" &
  program=$!
  box=""
  for _ in $(seq 100); do
    box=$(xwininfo -root -tree 2>/dev/null | grep '"Vantor Core Application"' | head -1 | awk '{print $1}')
    [[ -n $box ]] && break
    sleep 0.1
  done
}
open_box
[[ -n $box ]] || fail "no message box appeared"
sleep 0.3
kill -0 $program 2>/dev/null || fail "the program did not wait for the box"
xdotool windowfocus "$box"
xdotool key Return
expect "answer 1"
wait $program
status=$?
program=""
[[ $status == 0 ]] || fail "exit status $status after the box, wanted 0"

# SIGTERM while the box is open, with no other window: the box is what the signal closes; the
# program goes on past it and ends normally, and the box's process is gone.
open_box --default-signal=INT,TERM
[[ -n $box ]] || fail "no message box appeared for SIGTERM"
terminate " with its box open"
sleep 0.3
xwininfo -root -tree 2>/dev/null | grep -q '"Vantor Core Application"' && fail "the box stayed after SIGTERM"
echo "window, click, key, SIGTERM and message box checks passed"
