#!/usr/bin/env bash
# The entry point as a process: no display is one line on stderr naming the display and exit
# status 1 (also when SDL would fall back to its invisible driver), the command line reaches
# WinMain quoted as Win32 does, WinMain's 0 is exit status 1 with a line saying why, a message
# box on an invisible driver never waits, --help, -h and --version answer without touching the
# display, an unknown --option is status 2, closed standard descriptors are on /dev/null
# by the time anything runs, and SIGTERM and SIGINT end the program with or without a window.
#   process_tests.sh PROBE VERSION
set -u
probe=$1
version=$2
here=$(dirname "$0")
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failures=0
fail() { echo "FAIL: $*"; echo "stdout:"; cat "$out"; echo "stderr:"; cat "$err"; failures=$((failures + 1)); }

timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$probe" print >"$out" 2>"$err"
status=$?
[[ $status == 1 ]] || fail "no display: exit status $status, wanted 1"
grep -q "cannot open a display" "$err" || fail "no display: no clear line"
timeout 20 env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER DISPLAY=:nowhere "$probe" print >"$out" 2>"$err"
grep -qF 'cannot open a display ":nowhere": ' "$err" || fail "no display: the line does not name the display"
[[ $(wc -l <"$err") == 1 ]] || fail "no display: wanted one line on stderr"
[[ ! -s $out ]] || fail "no display: WinMain ran"

timeout 20 env SDL_VIDEODRIVER=offscreen "$probe" print 'a b' c '' 'd"e' >"$out" 2>"$err"
status=$?
[[ $status == 0 ]] || fail "print: exit status $status, wanted 0"
grep -qxF 'command line: [print "a b" c "" "d\"e"]' "$out" || fail "print: command line"

timeout 20 env SDL_VIDEODRIVER=offscreen "$probe" refuse >"$out" 2>"$err"
status=$?
[[ $status == 1 ]] || fail "refuse: exit status $status, wanted 1"
grep -q "the main window could not be created" "$err" || fail "refuse: no clear line"

# A message box on the invisible driver nobody could answer: answered at once, text on stderr.
timeout 20 env SDL_VIDEODRIVER=offscreen "$probe" box >"$out" 2>"$err"
status=$?
[[ $status == 0 ]] || fail "box: exit status $status, wanted 0"
grep -qxF "answer 1" "$out" || fail "box: not answered with IDOK"
grep -qxF "Vantor Core Application: test" "$err" || fail "box: its text is not on stderr"

# The options the program answers itself, before anything opens the display.
python3 "$here/options_check.py" "$probe" "$version" || failures=$((failures + 1))
timeout 20 env SDL_VIDEODRIVER=offscreen "$probe" print -x -- --help >"$out" 2>"$err"
grep -qxF 'command line: [print -x -- --help]' "$out" || fail "options: the command line after --"

# Closed standard descriptors are /dev/null before WinMain runs (and before the display opens).
fds=$(mktemp)
timeout 20 env SDL_VIDEODRIVER=offscreen "$probe" descriptors "$fds" <&- >&- 2>&-
status=$?
[[ $status == 0 ]] || fail "closed descriptors: exit status $status, wanted 0"
[[ $(cat "$fds") == $'0 /dev/null\n1 /dev/null\n2 /dev/null' ]] || fail "closed descriptors: $(cat "$fds")"
timeout 20 env SDL_VIDEODRIVER=offscreen "$probe" descriptors "$fds" 2>&-
[[ $(sed -n 3p "$fds") == "2 /dev/null" ]] || fail "closed stderr: $(cat "$fds")"
rm -f "$fds"

# SIGTERM and SIGINT: with a window, a close request (the probe answers it and ends with 0);
# with no window to close, the signal ends the process as it would one that does not catch it,
# also when the program is not looking at its messages.
signalled() {   # <signal> <mode...>: the probe's exit status after the signal, once it is ready
    local name=$1; shift
    : >"$out"
    : >"$err"
    env --default-signal=INT,TERM SDL_VIDEODRIVER=offscreen "$probe" "$@" >>"$out" 2>>"$err" &
    local pid=$! i
    for ((i = 0; i < 200; i++)); do grep -q ready "$out" && break; sleep 0.05; done
    kill -s "$name" "$pid"
    for ((i = 0; i < 100; i++)); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid"
}
for name in TERM INT; do
    number=$(kill -l "$name")
    signalled "$name" wait
    status=$?
    [[ $status == $((128 + number)) ]] || fail "SIG$name, no window: exit status $status, wanted $((128 + number))"
    signalled "$name" window 0 0 64 48
    status=$?
    [[ $status == 0 ]] || fail "SIG$name, a window: exit status $status, wanted 0"
    grep -qx WM_CLOSE "$out" || fail "SIG$name, a window: no WM_CLOSE"
done

[[ $failures == 0 ]] && echo "all process checks passed"
exit $((failures > 0))
