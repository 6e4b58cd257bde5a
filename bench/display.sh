# Sourced by the benchmarks: a virtual X display for Wine's programs.
# Without a display Wine's desktop process fails and every program that needs
# the desktop starts it again; a virtual display keeps it up like a real one.
#   start_display NAME DIR   starts Xvfb (its number written to DIR/display),
#                            exports DISPLAY and sets xvfb to its pid; NAME
#                            names the script in a failure
#   stop_display             ends it, where one was started
xvfb=

start_display() {
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$2/display" 2>/dev/null &
  xvfb=$!
  for _ in $(seq 100); do [ -s "$2/display" ] && break; sleep 0.05; done
  [ -s "$2/display" ] || { echo "$1: Xvfb did not start" >&2; exit 1; }
  DISPLAY=:$(cat "$2/display")
  export DISPLAY
}

stop_display() {
  if [ -n "$xvfb" ]; then kill "$xvfb" 2>/dev/null; wait "$xvfb" 2>/dev/null; fi
  xvfb=
}
