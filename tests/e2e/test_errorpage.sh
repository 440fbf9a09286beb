# The ErrorUrl page: shown with the missing-start-page message, and again with the load
# error when a navigation fails.
source "$(dirname "$0")/lib.sh"

run_host "$ONDREL_E2E" "$(app_dir errorpage)" --quit-after 60 || fail "host exited with $?"
expect_in_order \
  "ERROR: Start Page at 'www/missing.html' was not found." \
  "E2E error page 1: ERROR: Start Page at 'www/missing.html' was not found."
failure=$(grep -m1 '^Failed to load webpage with error: ' "$LOG") || fail "no load failure logged"
expect_in_order "$failure" "E2E error page 2: $failure" "E2E finished"
