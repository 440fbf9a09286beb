# The host killed with SIGKILL in the middle of replacing a file and in the middle of a
# download: no file is ever half-written under its own name, and the partial files left
# behind are removed when the host starts again (and never listed to the page).
source "$(dirname "$0")/lib.sh"
: "${E2E_FILE_SERVER:?set E2E_FILE_SERVER to the loopback file server (e2e_file_server)}"
shopt -s nullglob

mkdir -p "$WORK/served" "$WORK/expect"
head -c $((64 * 1024 * 1024)) /dev/urandom >"$WORK/served/big.bin"
"$E2E_FILE_SERVER" "$WORK/served" >"$WORK/server.out" 2>>"$LOG" &
BACKGROUND_PIDS+=("$!")
for _ in $(seq 100); do
  grep -q '^PORT ' "$WORK/server.out" && break
  sleep 0.1
done
port=$(sed -n 's/^PORT //p' "$WORK/server.out")
[ -n "$port" ] || fail "the file server did not start"
export E2E_SERVER_URL="http://127.0.0.1:$port"

# kill_when_present PATTERN: waits until a file matching PATTERN (a glob over hidden files)
# exists, then kills the host at once with SIGKILL.
kill_when_present() {
  local pattern=$1 deadline=$((SECONDS + 60)) host_pid=""
  while [ $SECONDS -lt $deadline ]; do
    # shellcheck disable=SC2206
    local found=($pattern)
    if [ ${#found[@]} -gt 0 ]; then
      host_pid=$(pgrep -P "$HOST_PID" | head -n1)
      [ -n "$host_pid" ] || fail "the host is not running"
      kill -9 "$host_pid"
      wait "$HOST_PID" 2>/dev/null || true
      return 0
    fi
  done
  fail "no partial file appeared: $pattern"
}

documents() { find "$WORK/data" -type d -name work -printf '%h\n' | head -n1; }

# 1. Killed while replacing a 3 MB file with 16 MB ones.
export E2E_CRASH_PHASE=write
start_host "$ONDREL_E2E" "$(app_dir crash)" --quit-after 120
wait_for_line "E2E writing" 60
docs=$(documents)
[ -n "$docs" ] || fail "no work folder under the data folder"
kill_when_present "$docs/work/.victim.bin.*"
size=$(stat -c %s "$docs/work/victim.bin")
case $size in
  $((3 * 1024 * 1024))) letters="A" ;;
  $((16 * 1024 * 1024))) letters="B C" ;;
  *) fail "victim.bin has $size bytes: half-written" ;;
esac
whole=""
for letter in $letters; do
  head -c "$size" /dev/zero | tr '\0' "$letter" >"$WORK/expect/$letter"
  cmp -s "$docs/work/victim.bin" "$WORK/expect/$letter" && whole=yes
done
[ -n "$whole" ] || fail "victim.bin mixes old and new bytes"

# 2. Killed while a 64 MB download is being written.
: >"$LOG"
export E2E_CRASH_PHASE=download
start_host "$ONDREL_E2E" "$(app_dir crash)" --quit-after 120
wait_for_line "E2E downloading" 60
kill_when_present "$docs/downloads/.big.bin.*"
partials=("$docs"/downloads/.big.bin.*)
[ ${#partials[@]} -gt 0 ] || fail "the killed download left no partial file to clean up"
if [ -e "$docs/downloads/big.bin" ]; then
  cmp -s "$docs/downloads/big.bin" "$WORK/served/big.bin" ||
    fail "big.bin is under its name but not complete"
fi

# 3. Started again: the partial files are gone and the page lists none.
: >"$LOG"
export E2E_CRASH_PHASE=list
run_host "$ONDREL_E2E" "$(app_dir crash)" --quit-after 60 ||
  fail "host exited with $?"
expect_line "E2E list work victim.bin"
grep -Eq '^E2E list downloads (big\.bin)?$' "$LOG" || fail "the page sees partial downloads"
expect_no_line_containing "E2E error"
leftovers=("$docs"/work/.[!.]* "$docs"/downloads/.[!.]*)
[ ${#leftovers[@]} -eq 0 ] || fail "partial files left after restart: ${leftovers[*]}"
