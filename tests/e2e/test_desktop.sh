# Desktop integration of `ondrel run`, `install` and `uninstall`: the window's class
# (WM_CLASS) and icon, desktop entries that name that class (StartupWMClass) and menu
# categories, one hidden entry for the URL schemes however many data folders the runs use,
# and an uninstall that leaves nothing of what install and run wrote.
source "$(dirname "$0")/lib.sh"

app="$ODL_SOURCE_DIR/examples/showcase"  # declares URL types
id=org.example.showcase
applications="$XDG_DATA_HOME/applications"

# A leftover of earlier versions: a hidden entry for one data folder.
mkdir -p "$applications"
printf '[Desktop Entry]\nType=Application\nName=Old\nExec=true\nNoDisplay=true\n' \
  >"$applications/$id.d0123456789abcdef.desktop"

# The window while the application runs: its class is the application id, and it has the
# application's icon.
start_host "$ONDREL" "$app" --quit-after 60
window=""
deadline=$((SECONDS + 40))
until [ -n "$window" ]; do
  [ $SECONDS -lt $deadline ] || fail "no window named \"Ondrel Showcase\""
  sleep 0.2
  window=$(xwininfo -root -tree | sed -n 's/^ *\(0x[0-9a-f]*\) "Ondrel Showcase".*/\1/p' | head -1)
done
# The properties may be set just after the window got its name: wait for them.
until xprop -id "$window" WM_CLASS >"$WORK/class" 2>&1 &&
  grep -Fq "WM_CLASS(STRING) = \"$id\"" "$WORK/class" &&
  xprop -id "$window" _NET_WM_ICON 2>&1 | head -c 300 >"$WORK/icon" &&
  grep -q "Icon (" "$WORK/icon"; do
  [ $SECONDS -lt $deadline ] ||
    fail "window class and icon: $(cat "$WORK/class") $(cat "$WORK/icon")"
  sleep 0.2
done
kill -TERM "$HOST_PID"
wait "$HOST_PID" || true

# A second run with another data folder: still one entry, which runs the latest one's folder.
run_host "$ONDREL" "$app" --data-dir "$WORK/other-data" --quit-after 3 || true
entries=$(ls "$applications")
[ "$entries" = "$id.desktop" ] || fail "entries after two runs: $entries"
entry="$applications/$id.desktop"
grep -Fxq "NoDisplay=true" "$entry" || fail "the run's entry is listed"
grep -Fxq "StartupWMClass=$id" "$entry" || fail "no StartupWMClass: $(cat "$entry")"
grep -Fxq "Categories=Utility;" "$entry" || fail "no Categories: $(cat "$entry")"
grep -q "^Exec=.* --data-dir $WORK/other-data/\? --open-url %u$" "$entry" ||
  fail "the entry does not run the latest data folder: $(grep Exec= "$entry")"

# Installed, the entry is listed with the same class; uninstalled, nothing is left.
"$ONDREL" install "$app" >/dev/null || fail "install failed"
grep -Fxq "NoDisplay=false" "$entry" || fail "the installed entry is not listed"
grep -Fxq "StartupWMClass=$id" "$entry" || fail "the installed entry has no StartupWMClass"
"$ONDREL" uninstall "$app" >/dev/null || fail "uninstall failed"
left=$(find "$XDG_DATA_HOME" -type f | grep -v "/other-data/" || true)
[ -z "$left" ] || fail "uninstall left: $left"
! grep -q "$id" "$XDG_CONFIG_HOME/mimeapps.list" 2>/dev/null ||
  fail "mimeapps.list still names the application: $(cat "$XDG_CONFIG_HOME/mimeapps.list")"
status=0
"$ONDREL" uninstall "$app" 2>/dev/null || status=$?
[ $status -ne 0 ] || fail "a second uninstall succeeded"
