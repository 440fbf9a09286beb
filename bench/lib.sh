# Shared by the benchmark scripts: a display and session bus for the ones that open windows,
# one timed run of a command under /usr/bin/time, and the median of a column of the recorded
# runs (the last two write under $work, which the script sets).

# need_display_and_bus "$0" "$@": without a display, runs the script again under Xvfb; without
# a session bus, again under its own bus; returns once both are there.
need_display_and_bus() {
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$@"
  fi
  if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
    exec dbus-run-session -- bash "$@"
  fi
}

# measure NAME COMMAND...: one run of COMMAND, appending "seconds kilobytes" (wall time and
# peak resident memory) to $work/NAME. Set BEFORE_RUN to a command to run before each one.
measure() {
  local name=$1
  shift
  if [ -n "${BEFORE_RUN:-}" ]; then eval "$BEFORE_RUN"; fi
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null 2>>"$work/$name.log"
  end=$(date +%s.%N)
  echo "$(echo "$end - $start" | bc -l) $(cat "$work/rss")" >>"$work/$name"
}

median() {  # median of column $2 of file $1
  sort -g -k"$2" "$1" | awk -v col="$2" '{ v[NR] = $col } END { print v[int((NR + 1) / 2)] }'
}

# start_http_server HTTP_BENCH: runs `HTTP_BENCH serve` as a coprocess on loopback and sets
# $base to its URL. The server ends when descriptor 3 (its standard input) is closed, which
# the scripts' exit trap does.
start_http_server() {
  coproc SERVER { "$1" serve; }
  exec 3>&"${SERVER[1]}"
  local port
  read -r port <&"${SERVER[0]}"
  base="http://127.0.0.1:$port"
}
