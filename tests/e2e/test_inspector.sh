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
    [ $((id >> 21)) -eq $((main >> 21)) ] && count=$((count + 1))
  done
  echo "$count"
}

# inspect APP: runs APP until its page is up, presses Ctrl+Shift+I, and prints the number of
# host's named windows two seconds later (the inspector's opens well within that).
inspect() {
  : >"$LOG"
  start_host "$ONDREL_E2E" "$1" --quit-after 30
  wait_for_line "E2E deviceready" 20
  press_keys Control_L Shift_L i
  sleep 2
  host_windows
  kill "$HOST_PID" 2>/dev/null || true
  wait "$HOST_PID" 2>/dev/null || true
}

[ "$(inspect "$(app_dir inspector)")" -eq 2 ] || fail "Ctrl+Shift+I did not open the inspector"

cp -rL "$(app_dir inspector)" "$WORK/app"
sed -i 's|<content src="index.html" />|&<preference name="InspectableWebview" value="false" />|' \
  "$WORK/app/config.xml"
[ "$(inspect "$WORK/app")" -eq 1 ] || fail "a view that is not inspectable opened the inspector"
