# Link clicks decided by the navigation filter: a page of the application loads, a link
# with an allow-intent entry that the user clicks is handed to another application (recorded
# by the answers file), a link with no entry is refused with both log lines. The same intent
# link clicked by script in a plugin's answer first is not handed outside: script the host
# runs lends no user gesture. A mail link the user clicks inside a sub-frame is not handed
# outside either.
source "$(dirname "$0")/lib.sh"

answers=$(write_answers '{"open-url": "record"}')
start_host "$ONDREL_E2E" "$(app_dir navigation)" --answers "$answers" --quit-after 60
wait_for_line "E2E second page" 30
click_at 100 320
click_at 100 100
wait_for_line "opened URL: https://intent.example/path?q=1" 20
click_at 100 500
wait_for_line "E2E still on app://localhost/second.html" 20
kill "$HOST_PID" 2>/dev/null || true
wait "$HOST_PID" 2>/dev/null || true
expect_in_order \
  "E2E first page" \
  "E2E second page" \
  "opened URL: https://intent.example/path?q=1" \
  "ERROR Internal navigation rejected - <allow-navigation> not set for url='https://refused.example/x'" \
  "ERROR External navigation rejected - <allow-intent> not set for url='https://refused.example/x'" \
  "E2E still on app://localhost/second.html"
[ "$(grep -c '^opened URL: ' "$LOG")" -eq 1 ] ||
  fail "a link script clicked, or one clicked in a sub-frame, was handed outside"
