# WebKit's inspector in real WebKit: an inspectable application (the default) opens it with
# Ctrl+Shift+I, in a window of its own; one with "InspectableWebview" false does not.
# (WebKit's developer extras, which slow every script of the page, are turned on only then.)
source "$(dirname "$0")/lib.sh"

# The number of named top-level windows of the host's own X connection, the one that shows
# the application's window (GTK's own inspector, which GTK's settings may bind to the same
# keys, opens on a connection of its own).
host_windows() {
  local list main
  list=$(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) ".*/\1/p')
  main=$(xwininfo -root -children | sed -n 's/^ *\(0x[0-9a-f]*\) "E2E inspector".*/\1/p')
  [ -n "$main" ] || { echo 0; return; }
  local id count=0
  for id in $list; do
    [ $((id >> 21)) -eq $((main >> 21)) ] || continue
    # Only windows on screen: the host may keep windows that are never shown.
    xwininfo -id "$id" | grep -q "Map State: IsViewable" && count=$((count + 1))
  done
  echo "$count"
}

stop_host() {
  kill "$HOST_PID" 2>/dev/null || true
  wait "$HOST_PID" 2>/dev/null || true
}

# An inspectable application: Ctrl+Shift+I opens a second window of the host's, waited for
# with a deadline.
: >"$LOG"
start_host "$ONDREL_E2E" "$(app_dir inspector)" --quit-after 60
wait_for_line "E2E deviceready" 20
press_keys Control_L Shift_L i
deadline=$((SECONDS + 20))
until [ "$(host_windows)" -eq 2 ]; do
  [ $SECONDS -lt $deadline ] || { stop_host; fail "Ctrl+Shift+I did not open the inspector"; }
  sleep 0.2
done
stop_host

# Not inspectable: the keys go on to the page (which says so), and no window opened for them.
cp -rL "$(app_dir inspector)" "$WORK/app"
sed -i 's|<content src="index.html" />|&<preference name="InspectableWebview" value="false" />|' \
  "$WORK/app/config.xml"
: >"$LOG"
start_host "$ONDREL_E2E" "$WORK/app" --quit-after 60
wait_for_line "E2E deviceready" 20
press_keys Control_L Shift_L i
wait_for_line "E2E key passed" 20
[ "$(host_windows)" -eq 1 ] || { stop_host; fail "a view that is not inspectable opened the inspector"; }
stop_host
