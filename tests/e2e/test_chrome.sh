# Screen chrome on an emulated phone in real WebKit: focusing an input brings the keyboard
# events with the profile's height, the status bar strip shows its hex colour, a toast
# shows in the screenshot, reports its end after its time, and a click on one reports a tap.
source "$(dirname "$0")/lib.sh"

# An unknown device is refused with the list of known ones.
status=0
"$ONDREL_E2E" run "$(app_dir chrome)" --device nokia-3310 2>"$WORK/device-error" || status=$?
[ "$status" -eq 2 ] || fail "an unknown device ended with status $status"
grep -Fq 'unknown device "nokia-3310"; known devices: iphone-se, iphone-x, iphone-14' \
  "$WORK/device-error" || fail "no list of devices: $(cat "$WORK/device-error")"

# Without --quit-after, the screenshot is taken once the page is shown: while the first
# toast shows (it lasts 7 seconds).
start_host "$ONDREL_E2E" "$(app_dir chrome)" --device iphone-14 --screenshot "$WORK/shot.png"
wait_for_line "E2E tap ready" 40
wait_for_line "screenshot written" 10
# The second toast: centred on the web view (390 × 797 below the 47-point strip),
# measured in the window.
click_at 195 398
wait $HOST_PID || fail "host exited with $?"

expect_in_order \
  "E2E keyboardshow 291 true" \
  "E2E showkeyboard 291" \
  "E2E keyboardhide false" \
  "E2E keyboardshow with accessory bar 335" \
  "E2E close hid the keyboard, focus on input false" \
  "E2E toast hide Saved first" \
  "E2E toast touch Tap me"
expect_no_line_containing "E2E error"

[ -s "$WORK/shot.png" ] || fail "no screenshot"
size=$(convert "$WORK/shot.png" -format '%wx%h' info:)
[ "$size" = "390x844" ] || fail "the window is $size, not the phone's 390x844"
strip=$(convert "$WORK/shot.png" -format '%[hex:p{200,20}]' info:)
case "$strip" in FF00FF*) ;; *) fail "the status bar strip is $strip, not #FF00FF" ;; esac
toast=$(convert "$WORK/shot.png" -format '%[hex:p{195,380}]' info:)
case "$toast" in 00FF00*) ;; *) fail "no green toast at the window's centre (pixel $toast)" ;; esac
