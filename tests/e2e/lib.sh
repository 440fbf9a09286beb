# Shared by the end-to-end test scripts (source it first). Gives each test a display and a
# session bus of its own when the environment has none, a scratch folder, a way to run the
# host with a time bound, and checks on the lines the host wrote to stderr.
set -euo pipefail

E2E_DIR="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
: "${ONDREL_E2E:?set ONDREL_E2E to the test build of the host (ondrel_e2e)}"

# No accessibility bus: nothing here reads it, and starting it slows every run.
export NO_AT_BRIDGE=1 GTK_A11Y=none

if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" bash "$0" "$@"
fi
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ]; then
  exec dbus-run-session -- bash "$0" "$@"
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/ondrel-e2e-XXXXXX")"
LOG="$WORK/stderr"
# Keep desktop entries and MIME defaults that the host registers inside the test folder.
export XDG_DATA_HOME="$WORK/xdg-data" XDG_CONFIG_HOME="$WORK/xdg-config"
: >"$LOG"
BACKGROUND_PIDS=()
cleanup() {
  local status=$?
  if [ $status -eq 0 ]; then echo "PASS: $(basename "$0")"; fi
  if [ -n "${E2E_SHOW_LOG:-}" ]; then cat "$LOG" >&2; fi
  for pid in "${BACKGROUND_PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  echo "----- host log -----" >&2
  cat "$LOG" >&2 || true
  exit 1
}

# start_loopback_server PROGRAM [ARGS...]: starts one of the loopback test servers, which
# print "PORT <n>" once they listen; waits for that line and exports E2E_SERVER_URL. The
# server's stdout stays in $WORK/server.out (request and cookie lines the test may read).
start_loopback_server() {
  "$@" >"$WORK/server.out" 2>>"$LOG" &
  BACKGROUND_PIDS+=("$!")
  local _
  for _ in $(seq 100); do
    grep -q '^PORT ' "$WORK/server.out" && break
    sleep 0.1
  done
  local port
  port=$(sed -n 's/^PORT //p' "$WORK/server.out")
  [ -n "$port" ] || fail "the loopback server $(basename "$1") did not start"
  export E2E_SERVER_URL="http://127.0.0.1:$port"
}

# start_session_bus: a session bus of the test's own, which reads service files from
# $XDG_DATA_HOME/dbus-1/services (the folder the test's `ondrel install` writes to) and
# passes the test's environment to what it starts; exports DBUS_SESSION_BUS_ADDRESS.
start_session_bus() {
  cat >"$WORK/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$WORK</listen>
  <servicedir>$XDG_DATA_HOME/dbus-1/services</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
CONF
  dbus-daemon --config-file="$WORK/bus.conf" --nofork --print-address=3 3>"$WORK/bus.address" \
    2>>"$LOG" &
  BACKGROUND_PIDS+=("$!")
  local _
  for _ in $(seq 50); do [ -s "$WORK/bus.address" ] && break; sleep 0.1; done
  DBUS_SESSION_BUS_ADDRESS=$(head -1 "$WORK/bus.address")
  [ -n "$DBUS_SESSION_BUS_ADDRESS" ] || fail "the test's session bus did not start"
  export DBUS_SESSION_BUS_ADDRESS
}

# The application folder of a test: tests/e2e/apps/NAME.
app_dir() { echo "$E2E_DIR/apps/$1"; }

# run_host HOST APP [ARGS...]: runs `HOST run APP` with the test's data folder, bounded by
# a hard timeout on top of the --quit-after the caller passes; stderr goes to $LOG.
run_host() {
  local host=$1 app=$2
  shift 2
  local status=0
  timeout --kill-after=5 150 "$host" run "$app" --data-dir "$WORK/data" "$@" \
    >>"$WORK/stdout" 2>>"$LOG" || status=$?
  return $status
}

# Like run_host, in the background; the process id is in $HOST_PID.
start_host() {
  local host=$1 app=$2
  shift 2
  timeout --kill-after=5 150 "$host" run "$app" --data-dir "$WORK/data" "$@" \
    >>"$WORK/stdout" 2>>"$LOG" &
  HOST_PID=$!
  BACKGROUND_PIDS+=("$HOST_PID")
}

write_answers() { printf '%s\n' "$1" >"$WORK/answers.json"; echo "$WORK/answers.json"; }

has_line() { grep -Fxq -- "$1" "$LOG"; }
expect_line() { has_line "$1" || fail "missing line: $1"; }
expect_lines() { local line; for line in "$@"; do expect_line "$line"; done; }
expect_no_line_containing() { ! grep -Fq -- "$1" "$LOG" || fail "unexpected line containing: $1"; }
# Lines in the given order (other lines may come between them): each is looked for after
# the one before it.
expect_in_order() {
  local previous=0 line number
  for line in "$@"; do
    number=$(grep -Fxn -- "$line" "$LOG" | cut -d: -f1 | awk -v after="$previous" '$1 > after { print; exit }' || true)
    [ -n "$number" ] || fail "missing line (in this order): $line"
    previous=$number
  done
}
wait_for_line() {
  local deadline=$((SECONDS + $2))
  until has_line "$1"; do
    [ $SECONDS -lt $deadline ] || fail "timed out waiting for: $1"
    sleep 0.2
  done
}

# Input through the X server's test extension (windows sit at the screen's origin on a
# display without a window manager, and the keyboard goes to the window under the pointer).
# click_at X Y: a left click at window point (x, y).
click_at() { x_input click "$1" "$2"; }
# press_keys KEYSYM...: presses the keys together (e.g. Control_L Shift_L i) at point (100,
# 100), then releases them.
press_keys() { x_input keys "$@"; }
x_input() {
  python3 - "$@" <<'PY'
import ctypes, sys, time
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XStringToKeysym.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
if not display:
    sys.exit("no display")
d = ctypes.c_void_p(display)
if sys.argv[1] == "click":
    xtst.XTestFakeMotionEvent(d, -1, int(sys.argv[2]), int(sys.argv[3]), 0)
    x11.XFlush(d)
    time.sleep(0.2)
    xtst.XTestFakeButtonEvent(d, 1, 1, 0)
    xtst.XTestFakeButtonEvent(d, 1, 0, 0)
else:
    xtst.XTestFakeMotionEvent(d, -1, 100, 100, 0)
    x11.XFlush(d)
    time.sleep(0.2)
    codes = [x11.XKeysymToKeycode(d, x11.XStringToKeysym(k.encode())) for k in sys.argv[2:]]
    for code in codes:
        xtst.XTestFakeKeyEvent(d, code, 1, 0)
    for code in reversed(codes):
        xtst.XTestFakeKeyEvent(d, code, 0, 0)
x11.XFlush(d)
x11.XCloseDisplay(d)
PY
}
