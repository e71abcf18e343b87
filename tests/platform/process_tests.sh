#!/usr/bin/env bash
# The entry point as a process: no display is one line on stderr and exit status 1 (also when
# SDL would fall back to its invisible driver), the command line reaches WinMain quoted as
# Win32 does, WinMain's 0 is exit status 1 with a line saying why, and a message box on an
# invisible driver never waits.
set -u
probe=$1
out=$(mktemp) err=$(mktemp)
trap 'rm -f "$out" "$err"' EXIT
failures=0
fail() { echo "FAIL: $*"; echo "stdout:"; cat "$out"; echo "stderr:"; cat "$err"; failures=$((failures + 1)); }

timeout 20 env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$probe" print >"$out" 2>"$err"
status=$?
[[ $status == 1 ]] || fail "no display: exit status $status, wanted 1"
grep -q "cannot open a display" "$err" || fail "no display: no clear line"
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

[[ $failures == 0 ]] && echo "all process checks passed"
exit $((failures > 0))
