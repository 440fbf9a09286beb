# alert, confirm and prompt reach native dialogs, answered by the answers file.
source "$(dirname "$0")/lib.sh"

answers=$(write_answers '{"alert": "OK", "confirm": ["OK", "Cancel"], "prompt": ["typed text", null]}')
run_host "$ONDREL_E2E" "$(app_dir dialogs)" --answers "$answers" --quit-after 60 ||
  fail "host exited with $?"
expect_in_order \
  "E2E alert returned" \
  "E2E confirm true" \
  "E2E confirm false" \
  'E2E prompt "typed text"' \
  "E2E prompt null" \
  "E2E finished"
