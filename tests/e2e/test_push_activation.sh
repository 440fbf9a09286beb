# A click on a notification after the application has ended starts it again: `ondrel
# install` leaves a service file for the session bus, and the click (the notification
# service activating the application's "push-opened" action on its bus name) makes the bus
# start the application, whose page receives the notification in its opened handler.
# The test runs a session bus of its own that reads service files from the test's folder.
source "$(dirname "$0")/lib.sh"

start_loopback_server python3 "$E2E_DIR/server/push_service.py"
APP="$WORK/push"
cp -rL "$(app_dir push)" "$APP"
sed -i "s|</widget>|    <preference name=\"OneSignalRestBaseURL\" value=\"$E2E_SERVER_URL/api/v1\" />\n</widget>|" \
  "$APP/config.xml"
printf '%s' '{"notificationId":"n1","title":"Hello","additionalData":{"order":7}}' >"$WORK/n1.json"

"$ONDREL_E2E" install "$APP" >"$WORK/install.out" || fail "install: $(cat "$WORK/install.out")"
service=$(ls "$XDG_DATA_HOME"/dbus-1/services/*.service 2>/dev/null | head -1)
[ -n "$service" ] || fail "install wrote no service file: $(cat "$WORK/install.out")"
name=$(basename "$service" .service)
grep -Fxq "Name=$name" "$service" || fail "the service file names another bus name"

start_session_bus

# First run: the notification is shown (the page lets it show), then the application ends.
timeout --kill-after=5 100 "$ONDREL_E2E" run "$APP" --quit-after 60 >>"$WORK/stdout" 2>>"$LOG" &
HOST_PID=$!
BACKGROUND_PIDS+=("$HOST_PID")
wait_for_line "E2E ready" 45
"$ONDREL_E2E" push "$APP" "$WORK/n1.json" 2>>"$LOG" || fail "push exited with $?"
wait_for_line 'push: notification "n1" shown' 20
kill -TERM "$HOST_PID"
wait "$HOST_PID" || true

# The click: the bus starts the application for the message, and the page opens n1.
gdbus call --session --timeout 60 --dest "$name" --object-path "/$(echo "$name" | tr . / | tr - _)" \
  --method org.freedesktop.Application.ActivateAction push-opened "[<'n1'>]" "{}" >/dev/null ||
  fail "the click could not be delivered"
wait_for_line "E2E opened n1 action 0" 45
wait_for_line "E2E finished" 20
[ "$(grep -c '^E2E ready$' "$LOG")" -eq 2 ] || fail "the click did not start the application again"
"$ONDREL_E2E" uninstall "$APP" >/dev/null || fail "uninstall failed"
[ ! -e "$service" ] || fail "uninstall left the service file"
