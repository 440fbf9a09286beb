# When the web content process dies, the engine reloads the page in a new one.
source "$(dirname "$0")/lib.sh"

start_host "$ONDREL_E2E" "$(app_dir reload)" --quit-after 60
wait_for_line "E2E page load 1" 45
# The web content process is a descendant of the host (possibly inside a sandbox).
descendants() {
  local pid child
  for pid in "$@"; do
    for child in $(pgrep -P "$pid" || true); do
      echo "$child"
      descendants "$child"
    done
  done
}
victim=""
for pid in $(descendants "$HOST_PID"); do
  if [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = "WebKitWebProces" ]; then victim=$pid; fi
done
[ -n "$victim" ] || fail "no web content process found under $HOST_PID"
kill -KILL "$victim"
wait "$HOST_PID" || fail "host exited with $?"
expect_in_order "E2E page load 1" "E2E page load 2" "E2E finished"
