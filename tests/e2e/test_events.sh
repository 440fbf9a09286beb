# Activation changes of the window reach the page as document events: losing the focus to
# another window sends "resign", getting it back sends "active". Resizing the window posts
# the host view's transition-to-size and layout notifications; hiding it and showing it
# again posts disappear and appear.
source "$(dirname "$0")/lib.sh"

run_host "$ONDREL_E2E" "$(app_dir events)" --quit-after 60 || fail "host exited with $?"
expect_in_order "E2E event resign" "E2E focus taken" "E2E event active" "E2E focus returned" \
  "E2E-PROBE ODLViewWillTransitionToSizeNotification 400x600" \
  "E2E-PROBE ODLViewWillLayoutSubviewsNotification" \
  "E2E-PROBE ODLViewDidLayoutSubviewsNotification" \
  "E2E window resized" \
  "E2E-PROBE ODLViewWillDisappearNotification" \
  "E2E-PROBE ODLViewDidDisappearNotification" \
  "E2E-PROBE ODLViewWillAppearNotification" \
  "E2E-PROBE ODLViewDidAppearNotification" \
  "E2E window shown again" \
  "E2E finished"
