# Sourced by the shell tests that need an X server of their own: start_xvfb starts a private
# Xvfb on a display number it picks itself (-displayfd), so tests running side by side never
# race for a number, and waits until the server says it is ready. -noreset keeps the server
# as it is when its last client leaves, so each client finds it as the test left it.
#   start_xvfb WIDTHxHEIGHTxDEPTH LOGFILE [XVFB OPTION...]
#       sets DISPLAY and xvfb (the server's pid); status 1 when no server answered within 15 s
start_xvfb() {
  local fifo number=""
  fifo=$(mktemp -u "${TMPDIR:-/tmp}/xvfb-ready.XXXXXX")
  mkfifo "$fifo" || return 1
  Xvfb -displayfd 3 -screen 0 "$1" -nolisten tcp -noreset "${@:3}" 3>"$fifo" >"$2" 2>&1 &
  xvfb=$!
  # Xvfb writes the number and then a newline once it listens; read to the newline, since
  # closing the pipe between the two writes stops the server.
  read -r -t 15 number <"$fifo"
  rm -f "$fifo"
  if [[ ! $number =~ ^[0-9]+$ ]]; then
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    xvfb=""
    return 1
  fi
  export DISPLAY=":$number"
}
