# `ondrel run --watch`: editing a file under www/ reloads the page (several quick edits
# coalesce into one reload), editing config.xml builds the host's view again; the log says
# which.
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
kill "$HOST_PID" 2>/dev/null || true
