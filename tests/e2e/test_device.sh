# Device services in real WebKit on a private desktop: the device facts and the connection,
# availability of a telephone and a mail application answered from the desktop's URL-scheme
# handlers (false on a bare desktop, true once the test installs handlers of its own),
# calls and launches reaching the installed handler as one argument, the badge count
# observed as a launcher-entry signal on the session bus, and the picked file answered.
source "$(dirname "$0")/lib.sh"

APP="$(app_dir device)"
picked="$WORK/picked.txt"
echo "chosen" >"$picked"

# Every launcher-entry signal on the test's own session bus.
dbus-monitor --session "type='signal',interface='com.canonical.Unity.LauncherEntry'" \
  >"$WORK/bus" 2>/dev/null &
BACKGROUND_PIDS+=("$!")

# ---- A bare desktop: nothing handles tel: or mailto:. ----
answers=$(write_answers "{\"permission\": \"granted\", \"pick\": \"$picked\"}")
run_host "$ONDREL_E2E" "$APP" --answers "$answers" --quit-after 40 || fail "host exited with $?"
expect_in_order \
  "E2E device platform Linux uuid $(grep -o 'uuid [0-9A-F-]*' "$LOG" | head -1 | cut -d' ' -f2)" \
  "E2E device virtual is boolean true" \
  "E2E connection known true" \
  "E2E mail available false" \
  "E2E call supported ok false" \
  "E2E tel available error false" \
  'E2E launch tel error "No app installed that can handle that uri."' \
  'E2E call error "NoFeatureCallSupported"' \
  "E2E mail ok null" \
  "E2E badge permission ok true" \
  "E2E badge set ok 7" \
  "E2E picked ok \"$picked\"" \
  'E2E launch outside error "No app installed that can handle that uri."'
expect_no_line_containing "E2E error"
uuid=$(grep -o 'E2E device platform Linux uuid [0-9A-F-]*' "$LOG" | head -1 | awk '{print $NF}')
[ ${#uuid} -eq 36 ] || fail "the device id is '$uuid'"
grep -q "int64 7" "$WORK/bus" || fail "no badge count 7 on the bus: $(cat "$WORK/bus")"
grep -q "application://org.ondrel.e2e.device" "$WORK/bus" ||
  fail "the badge signal does not name the application: $(cat "$WORK/bus")"

# ---- The same desktop with a tel: and a mailto: handler that record their argument. ----
handed="$WORK/handed-over"
cat >"$WORK/handler" <<SCRIPT
#!/bin/sh
for argument in "\$@"; do printf '%s\n' "\$argument" >>"$handed"; done
SCRIPT
chmod +x "$WORK/handler"
mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
for scheme in tel mailto; do
  cat >"$XDG_DATA_HOME/applications/e2e-$scheme.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=E2E $scheme
Exec=$WORK/handler %u
MimeType=x-scheme-handler/$scheme;
ENTRY
done
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/tel=e2e-tel.desktop
x-scheme-handler/mailto=e2e-mailto.desktop
LIST

: >"$LOG"
run_host "$ONDREL_E2E" "$APP" --answers "$answers" --quit-after 40 || fail "host exited with $?"
expect_in_order \
  "E2E device platform Linux uuid $uuid" \
  "E2E mail available true" \
  "E2E call supported ok true" \
  'E2E tel available ok true' \
  'E2E launch tel ok null' \
  'E2E call ok null' \
  'E2E mail ok null' \
  'E2E launch outside error "No app installed that can handle that uri."'
expect_no_line_containing "E2E error"
# The handler runs on its own after the launch: give it a moment.
for _ in $(seq 50); do grep -q '^tel:' "$handed" 2>/dev/null && break; sleep 0.1; done
grep -Fxq 'tel:030%20123;$(id)' "$handed" ||
  fail "the telephone handler got: $(cat "$handed" 2>/dev/null)"

# ---- Handing over recorded: the draft shows as one mailto: URL, its attachment included. ----
: >"$LOG"
answers=$(write_answers "{\"permission\": \"granted\", \"pick\": \"$picked\", \"open-url\": \"record\"}")
run_host "$ONDREL_E2E" "$APP" --answers "$answers" --quit-after 40 || fail "host exited with $?"
expect_line 'opened URL: tel:030%20123;$(id)'
grep -q '^opened URL: mailto:a@example.org?subject=Hi%20%24%28touch%20%2Ftmp%2Fx%29&body=Body&attach=/.*/note.txt$' \
  "$LOG" || fail "the draft is not recorded as one mailto URL with its attachment"
expect_no_line_containing "attach=/etc/passwd"
expect_no_line_containing "E2E error"
