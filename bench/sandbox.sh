# Sourced by the benchmarks: a sandbox of their own (a temporary folder that
# holds HOME and the XDG folders, so that Wine writes nothing into the user's
# own) and a virtual X display for Wine's programs.
#   enter_sandbox OUT        makes the temporary folder in OUT, sets tmp to it
#                            and points HOME, the XDG folders and Wine there
# Without a display Wine's desktop process fails and every program that needs
# the desktop starts it again; a virtual display keeps it up like a real one.
#   start_display NAME DIR   starts Xvfb (its number written to DIR/display),
#                            exports DISPLAY and sets xvfb to its pid; NAME
#                            names the script in a failure
#   stop_display             ends it, where one was started
xvfb=

enter_sandbox() {
  tmp=$(mktemp -d "$1/tmp.XXXXXX")
  export HOME=$tmp/home XDG_CONFIG_HOME=$tmp/home/.config XDG_DATA_HOME=$tmp/home/.local/share \
         XDG_CACHE_HOME=$tmp/home/.cache XDG_RUNTIME_DIR=$tmp/home/.run
  mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  export WINEDEBUG=-all WINEARCH=win64 WINEDLLOVERRIDES="winemenubuilder.exe=d;mscoree,mshtml="
}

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
