# A start page that is not in the bundle, without an error page: the message is logged
# and shown as a minimal page (the screenshot, taken once a page has loaded and the launch
# view is gone, is not blank).
source "$(dirname "$0")/lib.sh"

run_host "$ONDREL_E2E" "$(app_dir startpage)" --screenshot "$WORK/shot.png" --quit-after 15 ||
  fail "host exited with $?"
expect_line "ERROR: Start Page at 'www/missing.html' was not found."
[ -s "$WORK/shot.png" ] || fail "no screenshot: the page did not finish loading"
deviation=$(convert "$WORK/shot.png" -colorspace Gray -format '%[fx:standard_deviation]' info:)
awk -v d="$deviation" 'BEGIN { exit !(d > 0.001) }' || fail "the screenshot is blank ($deviation)"
