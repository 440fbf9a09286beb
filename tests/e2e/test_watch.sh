# `ondrel run --watch`: editing a file under www/ reloads the page (several quick edits
# coalesce into one reload), editing config.xml or Info.plist builds the host's view again;
# the log says which. A config.xml that is not well-formed keeps the session running, says
# why, and the next save that fixes it restarts the view.
source "$(dirname "$0")/lib.sh"

app="$WORK/app"
"$ONDREL" create "$app" --id org.example.watched >/dev/null || fail "create failed"
start_host "$ONDREL" "$app" --watch --quit-after 60
wait_for_line "--watch: watching $app (4 folders)" 30
wait_for_line "documents folder: file://$WORK/data/org.example.watched/Documents/" 30

# Three writes in a row: one reload that sees the last one.
for n in 1 2 3; do
  sed -i "s/'documents folder: '/'documents folder (edit $n): '/; s/(edit [0-9]): '/(edit $n): '/" \
    "$app/www/index.html"
done
wait_for_line "documents folder (edit 3): file://$WORK/data/org.example.watched/Documents/" 30
expect_line "--watch: reloading the page (www/index.html changed)"
[ "$(grep -c -- '--watch: reloading the page' "$LOG")" -eq 1 ] || fail "the edits were not coalesced"

# A new file in a new folder is seen too.
mkdir -p "$app/www/js" && echo "// added" >"$app/www/js/extra.js"
deadline=$((SECONDS + 30))
until grep -q -- '^--watch: reloading the page (.*www/js/extra\.js.* changed)$' "$LOG"; do
  [ $SECONDS -lt $deadline ] || fail "the new file in a new folder was not seen"
  sleep 0.2
done

sed -i 's#<preference name="SplashScreenDelay" value="0" />#<preference name="SplashScreenDelay" value="1" />#' \
  "$app/config.xml"
wait_for_line "--watch: config.xml changed; restarting the host's view" 30
[ "$(grep -c "documents folder (edit 3)" "$LOG")" -ge 2 ] ||
  wait_for_line "documents folder (edit 3): file://$WORK/data/org.example.watched/Documents/" 30

# A mismatched tag: the session goes on, the log says where and why.
cp "$app/config.xml" "$WORK/config.good"
sed -i 's#<preference name="SplashScreenDelay" value="1" />#<preference name="SplashScreenDelay" value="1">#' \
  "$app/config.xml"
deadline=$((SECONDS + 30))
until grep -Eq -- '^--watch: config.xml parse error line [0-9]+ col [0-9]+: mismatched tag; the application keeps running and restarts once it is fixed$' "$LOG"; do
  [ $SECONDS -lt $deadline ] || fail "the broken config.xml was not reported"
  sleep 0.2
done
sleep 1
kill -0 "$HOST_PID" 2>/dev/null || fail "a broken config.xml ended the session"
[ "$(grep -c -- "--watch: config.xml changed; restarting the host's view" "$LOG")" -eq 1 ] ||
  fail "the broken config.xml restarted the view"

# Fixed: the view is built again and the page runs.
: >"$LOG"
cp "$WORK/config.good" "$app/config.xml"
wait_for_line "--watch: config.xml changed; restarting the host's view" 30
wait_for_line "documents folder (edit 3): file://$WORK/data/org.example.watched/Documents/" 30

# Info.plist is watched too.
sed -i 's#<string>1.0.0</string>#<string>1.0.1</string>#' "$app/Info.plist"
wait_for_line "--watch: Info.plist changed; restarting the host's view" 30
kill "$HOST_PID" 2>/dev/null || true
