# Link clicks decided by the navigation filter: a page of the application loads, a link
# with an allow-intent entry is handed to another application (recorded by the answers
# file), a link with no entry is refused with both log lines. The links are clicked in a
# plugin's answer (script the host runs counts as the user's doing): a click that no user
# started is never handed to another application.
source "$(dirname "$0")/lib.sh"

answers=$(write_answers '{"open-url": "record"}')
run_host "$ONDREL_E2E" "$(app_dir navigation)" --answers "$answers" --quit-after 60 ||
  fail "host exited with $?"
expect_in_order \
  "E2E first page" \
  "E2E second page" \
  "opened URL: https://intent.example/path?q=1" \
  "ERROR Internal navigation rejected - <allow-navigation> not set for url='https://refused.example/x'" \
  "ERROR External navigation rejected - <allow-intent> not set for url='https://refused.example/x'" \
  "E2E still on app://localhost/second.html" \
  "E2E finished"
