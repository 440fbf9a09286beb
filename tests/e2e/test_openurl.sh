# A URL the application is opened with reaches the page's handleOpenURL: at a cold start
# once the first page has loaded, and while running (a second run of the same application
# hands its URL to the first) at once.
source "$(dirname "$0")/lib.sh"

start_host "$ONDREL_E2E" "$(app_dir openurl)" --open-url "e2e-open://cold/start?x=1" --quit-after 60
wait_for_line "E2E handleOpenURL e2e-open://cold/start?x=1" 45
run_host "$ONDREL_E2E" "$(app_dir openurl)" --open-url "e2e-open://warm/it's?y=%22q%22" ||
  fail "the second run exited with $?"
wait "$HOST_PID" || fail "host exited with $?"
expect_in_order \
  "E2E handleOpenURL e2e-open://cold/start?x=1" \
  "E2E handleOpenURL e2e-open://warm/it's?y=%22q%22" \
  "E2E finished"
