# The native HTTP plugin in real WebKit against a loopback server: a GET, a POST with JSON,
# an error status, a Latin-1 header, a download and an upload inside the application's
# folders, and what must never leave: a download target or an upload source outside those
# folders, and a header that tries to smuggle a second request. The server logs every
# request that reaches it, so "refused" is checked on the wire and on the disk.
source "$(dirname "$0")/lib.sh"
: "${E2E_HTTP_SERVER:?set E2E_HTTP_SERVER to the loopback server (e2e_http_server)}"

mkdir -p "$WORK/outside"
echo "not for the page" >"$WORK/outside/secret.txt"
export E2E_OUTSIDE="$WORK/outside"

start_loopback_server "$E2E_HTTP_SERVER"

run_host "$ONDREL_E2E" "$(app_dir http)" --quit-after 60 || fail "host exited with $?"
expect_in_order \
  'E2E get true 200 {"answer":42} application/json; charset=utf-8 Value' \
  'E2E post true 200 application/json|{"a":1,"b":["x","y"]}' \
  "E2E missing false 404 no such thing" \
  "E2E latin1 true café" \
  "E2E download true 200 payload.bin" \
  "E2E upload true 200 doc:payload.bin:1000;" \
  "E2E download outside false -1" \
  "E2E upload outside false -1" \
  "E2E smuggle false -1" \
  "E2E bad name false -1" \
  "E2E finished"
expect_no_line_containing "E2E error"

requests() { grep -c "^REQUEST $1\$" "$WORK/server.out" || true; }
[ "$(requests "GET /payload.bin")" = 1 ] || fail "the download outside reached the server"
[ "$(requests "POST /upload")" = 1 ] || fail "the upload from outside reached the server"
[ "$(requests "GET /json")" = 1 ] || fail "a refused request reached the server"
! grep -q "smuggled" "$WORK/server.out" || fail "a smuggled request arrived"
[ ! -e "$WORK/outside/escaped.bin" ] || fail "a file was written outside the application"
downloaded=$(find "$WORK/data" -path '*dl/payload.bin' | head -n1)
[ -n "$downloaded" ] && [ "$(stat -c %s "$downloaded")" = 1000 ] ||
  fail "the download is not in the application's Documents"
