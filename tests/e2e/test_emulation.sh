# Phone and tablet emulation (`--device`) in real WebKit: the list of devices, names in any
# letter case, and the safe-area insets a `viewport-fit=cover` page reads through
# env(safe-area-inset-*) in its style sheets, linked and added ones and style attributes,
# over the whole screen and again once the status bar plugin moves the web view below the
# status bar; a device larger than the display is said in the log.
source "$(dirname "$0")/lib.sh"

APP="$(app_dir safearea)"

# The list, without an application folder.
"$ONDREL" run --device list >"$WORK/list" || fail "--device list failed"
head -1 "$WORK/list" | grep -q '^NAME ' || fail "no heading: $(head -1 "$WORK/list")"
for name in iphone-14 pixel-7 galaxy-s23 pixel-tablet ipad; do
  grep -q "^$name " "$WORK/list" || fail "$name is not listed: $(cat "$WORK/list")"
done

# An iPhone: the clock's 47 points at the top, the home indicator's 34 at the bottom.
run_host "$ONDREL_E2E" "$APP" --device iPhone-14 --quit-after 60 || fail "host exited with $?"
expect_in_order \
  "E2E insets over the whole screen: header 47px, short 47px, linked 48px, inline 47px, added 0px, footer 34px" \
  "E2E insets below the status bar: header 0px, short 0px, linked 1px, inline 0px, added 0px, footer 34px"
expect_no_line_containing "E2E error"

# An Android phone, its name in capitals.
: >"$LOG"
run_host "$ONDREL_E2E" "$APP" --device PIXEL-7 --quit-after 60 || fail "host exited with $?"
expect_line "E2E insets over the whole screen: header 46px, short 46px, linked 47px, inline 46px, added 0px, footer 24px"
expect_no_line_containing "E2E error"

# Without --device the insets are the desktop's: 0 (the inline fallback is not used either,
# env() has a value).
: >"$LOG"
run_host "$ONDREL_E2E" "$APP" --quit-after 60 || fail "host exited with $?"
expect_line "E2E insets over the whole screen: header 0px, short 0px, linked 1px, inline 0px, added 0px, footer 8px"

# A tablet taller than the 1280x1024 display.
: >"$LOG"
run_host "$ONDREL_E2E" "$APP" --device ipad-pro-12.9 --quit-after 60 || fail "host exited with $?"
expect_line "--device ipad-pro-12.9: the screen (1024x1366) is larger than this display (1280x1024); the window keeps the screen's size, so part of it lies outside the display"
