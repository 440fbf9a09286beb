# Push notifications on the desktop: `ondrel push` hands payloads to the running instance;
# in the foreground each goes to the page's handler, which shows one and suppresses the
# other; a click on the shown notification (the notification service activating the
# application's "push-opened" action on the session bus) reaches the page's opened
# handler. Malformed payloads are refused before they reach the application. The page's
# e-mail subscription reaches a fake of the push service's REST interface on loopback.
source "$(dirname "$0")/lib.sh"

start_loopback_server python3 "$E2E_DIR/server/push_service.py"
APP="$WORK/push"
cp -rL "$(app_dir push)" "$APP"
sed -i "s|</widget>|    <preference name=\"OneSignalRestBaseURL\" value=\"$E2E_SERVER_URL/api/v1\" />\n</widget>|" \
  "$APP/config.xml"
printf '%s' '{"notificationId":"n1","title":"Hello","body":"from the test","additionalData":{"order":7}}' >"$WORK/shown.json"
printf '%s' '{"notificationId":"n2","title":"Quiet","additionalData":{"hide":true}}' >"$WORK/hidden.json"
printf '%s' '{"title":"x","sound":"ding"}' >"$WORK/unknown.json"
printf '%s' '{"title":' >"$WORK/broken.json"

# Nothing runs yet: the command says so.
status=0
"$ONDREL_E2E" push "$APP" "$WORK/shown.json" --data-dir "$WORK/data" 2>>"$LOG" || status=$?
[ "$status" -eq 1 ] || fail "push without a running instance exited with $status"
expect_line "ondrel push: $APP is not running; start it with \`ondrel run $APP\` (and the same --data-dir) first"

start_host "$ONDREL_E2E" "$APP" --quit-after 60
wait_for_line "E2E ready" 45
for bad in unknown broken; do
  status=0
  "$ONDREL_E2E" push "$APP" "$WORK/$bad.json" --data-dir "$WORK/data" 2>>"$LOG" || status=$?
  [ "$status" -eq 2 ] || fail "the $bad payload was not refused (status $status)"
done
grep -Fq "ondrel push: $WORK/unknown.json: unknown key \"sound\"" "$LOG" || fail "no reason for the unknown key"

"$ONDREL_E2E" push "$APP" "$WORK/shown.json" --data-dir "$WORK/data" 2>>"$LOG" ||
  fail "push exited with $?"
"$ONDREL_E2E" push "$APP" "$WORK/hidden.json" --data-dir "$WORK/data" 2>>"$LOG" ||
  fail "push exited with $?"
wait_for_line 'push: notification "n1" shown' 20
wait_for_line 'push: notification "n2" not shown (the page suppressed it)' 20

# Click: the notification service activates the default action on the application's bus
# name, as it does for a click.
name=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.ListNames | grep -o "org\.ondrel\.e2e\.push[A-Za-z0-9_.]*" | head -1)
[ -n "$name" ] || fail "the application's bus name was not found"
path="/$(echo "$name" | tr . / | tr - _)"
gdbus call --session --dest "$name" --object-path "$path" --method org.gtk.Actions.Activate \
  push-opened "[<'n1'>]" "{}" >/dev/null || fail "the click could not be delivered"

wait "$HOST_PID" || fail "host exited with $?"
expect_in_order \
  "E2E ready" \
  'E2E setEmail ok' \
  'E2E foreground n1 Hello {"order":7} show true' \
  'push: notification "n1" shown' \
  'E2E foreground n2 Quiet {"hide":true} show false' \
  "E2E opened n1 action 0" \
  "E2E finished"
expect_no_line_containing "from the test"
# The device record first, then the e-mail record tied to it, both for the page's app id.
grep -q '^REQUEST POST /api/v1/players {"device_type":5,"timezone":-\?[0-9]*,"app_id":"e2e-app-id"}$' "$WORK/server.out" ||
  fail "no device record was made: $(cat "$WORK/server.out")"
grep -q '^REQUEST POST /api/v1/players {"device_type":11,"identifier":"ada@example.org","device_player_id":"e2e-record-1","app_id":"e2e-app-id"}$' \
  "$WORK/server.out" || fail "no e-mail record was made: $(cat "$WORK/server.out")"
