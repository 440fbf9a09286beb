# The in-app browser in real WebKit against a loopback web server: load events, a message
# from the browser's page, script and style injection, a dialog answered like the app's,
# cookies shared with the application's web view, a tel: link the user clicks handed to the
# desktop (and not one clicked by injected script), one
# exit for two closes, and beforeload holding a load until the page approves it.
source "$(dirname "$0")/lib.sh"
: "${E2E_BROWSER_SERVER:?set E2E_BROWSER_SERVER to the browser test server (e2e_browser_server)}"

start_loopback_server "$E2E_BROWSER_SERVER" "$(app_dir inappbrowser)/served"

answers=$(write_answers '{"confirm": "OK", "open-url": "record"}')
start_host "$ONDREL_E2E" "$(app_dir inappbrowser)" --answers "$answers" --quit-after 60
wait_for_line "E2E tap tel ready" 40
click_at 200 300
wait "$HOST_PID" || fail "host exited with $?"
# The tel: link clicked by script the app injects, which is no user's action, opens nothing
# outside; the one the user clicks does, once.
[ "$(grep -c '^opened URL: tel:' "$LOG")" -eq 1 ] || fail "tel: opened other than once"
expect_in_order \
  "E2E event loadstart SERVER/page.html" \
  "E2E event loadstop SERVER/page.html" \
  "E2E inject [2]" \
  'E2E bridge in browser ["undefined undefined"]' \
  'E2E style ["rgb(1, 2, 3)"]' \
  "E2E confirm in browser [true]" \
  "E2E cookie seen by the app iab=shared" \
  'E2E after scripted tel ["/page.html"]' \
  "E2E tap tel ready" \
  "opened URL: tel:+15551234" \
  'E2E after tel ["/page.html"]' \
  "E2E event exit" \
  "IAB.close() called but it was already closed." \
  "E2E exits 1" \
  "E2E event beforeload SERVER/page.html?held" \
  "E2E loadstart before approval 0" \
  "E2E event loadstart SERVER/page.html?held" \
  "E2E event loadstop SERVER/page.html?held" \
  "E2E event exit" \
  "E2E finished"
expect_line 'E2E event message {"hello":"page"}'
grep -q '^COOKIE iab=shared' "$WORK/server.out" || fail "the server did not receive the browser's cookie"
