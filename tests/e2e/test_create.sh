# `ondrel create` writes an application that `ondrel check` passes and `ondrel run` shows:
# its page waits for deviceready and calls the File plugin through the bridge it was given.
# Wrong arguments print a one-line error and the usage, and exit non-zero.
source "$(dirname "$0")/lib.sh"

app="$WORK/My App"
"$ONDREL" create "$app" --id org.example.created --name 'Created & Co' >"$WORK/create.out" ||
  fail "create failed: $(cat "$WORK/create.out")"
for f in config.xml Info.plist www/index.html www/ondrel.js \
  Assets.xcassets/BackgroundColor.colorset/Contents.json; do
  [ -s "$app/$f" ] || fail "create did not write $f"
done
cmp -s "$app/www/ondrel.js" "$ODL_SOURCE_DIR/src/webview/js/ondrel.js" ||
  fail "www/ondrel.js is not the host's page-side bridge"

"$ONDREL" check "$app" >"$WORK/check.out" 2>>"$LOG" || fail "check failed: $(cat "$WORK/check.out")"
grep -Fxq "  identifier: org.example.created" "$WORK/check.out" || fail "check: wrong identifier"
grep -Fxq "  name: Created & Co" "$WORK/check.out" || fail "check: wrong name"
sed -n '/^Problems$/,$p' "$WORK/check.out" | grep -Fxq "  (none)" || fail "check reports problems"

run_host "$ONDREL" "$app" --quit-after 8 || fail "host exited with $?"
expect_line "documents folder: file://$WORK/data/org.example.created/Documents/"

# Bad arguments: a one-line error, then the usage; non-zero status.
for args in "" "$app" "--id bad..id $WORK/other" "--id ../../victim $WORK/other" "--bogus $WORK/other"; do
  status=0
  # shellcheck disable=SC2086
  "$ONDREL" create $args >/dev/null 2>"$WORK/err" || status=$?
  [ $status -ne 0 ] || fail "create $args succeeded"
  head -1 "$WORK/err" | grep -q '^ondrel create: ' || fail "create $args: no one-line error"
done
[ ! -e "$WORK/other" ] || fail "a refused create wrote a folder"
"$ONDREL" create --help | grep -q '^usage: ondrel create' || fail "create --help"

# Without www/ondrel.js the host serves its own copy of the page-side bridge.
rm "$app/www/ondrel.js"
: >"$LOG"
run_host "$ONDREL" "$app" --quit-after 8 || fail "host exited with $?"
expect_line "documents folder: file://$WORK/data/org.example.created/Documents/"

# Identifiers that would lead the data folder out of its root, or that the desktop refuses
# as an application id, stop `ondrel check` and `ondrel run` with one clear line before
# anything is written.
long_id="org.$(printf 'a%.0s' $(seq 252))"
for id in ../../victim /var/x / "$long_id"; do
  printf '<plist><dict><key>CFBundleIdentifier</key><string>%s</string></dict></plist>\n' "$id" \
    >"$app/Info.plist"
  for command in check run; do
    status=0
    args=("$app")
    [ $command = check ] || args+=(--data-dir "$WORK/refused")
    "$ONDREL" $command "${args[@]}" >/dev/null 2>"$WORK/err" || status=$?
    [ $status -eq 1 ] || fail "$command with identifier $id exited with $status"
    grep -q "^ondrel $command: the bundle identifier \"" "$WORK/err" ||
      fail "$command with identifier $id: $(cat "$WORK/err")"
  done
  [ ! -e "$WORK/refused" ] && [ ! -e "$(dirname "$WORK")/victim" ] && [ ! -e /var/x ] ||
    fail "a refused identifier $id created a folder"
done
