# Activation changes of the window reach the page as document events: losing the focus to
# another window sends "resign", getting it back sends "active".
source "$(dirname "$0")/lib.sh"

run_host "$ONDREL_E2E" "$(app_dir events)" --quit-after 60 || fail "host exited with $?"
expect_in_order "E2E event resign" "E2E focus taken" "E2E event active" "E2E focus returned" \
  "E2E finished"
