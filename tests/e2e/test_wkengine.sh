# The alternative engine in real WebKit: the page is served from quenby://app.local, routes
# get index.html, a file outside the application is refused; the page writes a web snapshot
# through the File service, bad folders are refused, a mail link goes to the mail
# application, and switching the served folder shows the snapshot, which persists the
# choice. A second run starts on the snapshot; a new CFBundleVersion serves www again.
source "$(dirname "$0")/lib.sh"

cp -rL "$(app_dir wkengine)" "$WORK/app"
answers=$(write_answers '{"open-url": "record", "alert": "OK"}')
snapshots="$WORK/data/org.ondrel.e2e.wkengine/Library/NoCloud/quenby_built_snapshots"

E2E_RUN=1 start_host "$ONDREL_E2E" "$WORK/app" --answers "$answers" --quit-after 60 --verbose
wait_for_line "E2E tap mail ready" 40
click_at 200 300
wait "$HOST_PID" || fail "first run exited with $?"
expect_in_order \
  "Using Quenby WKWebView" \
  "E2E page www quenby://app.local quenby://app.local true" \
  "E2E route 200 text/html no-cache true" \
  "E2E missing 404 no-cache" \
  "E2E outside 404" \
  "E2E base www" \
  "E2E snapshot written /quenby_built_snapshots/v2/" \
  "E2E refused setServerBasePath: not a folder of the application" \
  "E2E refused setServerBasePath: not a folder" \
  "E2E refused setServerBasePath: no such folder" \
  "E2E still here wkengine www" \
  "E2E tap mail ready" \
  "opened URL: mailto:someone@example.com" \
  "E2E still here after the tap wkengine www" \
  "E2E page snapshot quenby://app.local" \
  "E2E snapshot route true" \
  "E2E snapshot base NoCloud/quenby_built_snapshots/v2" \
  "E2E finished"
[ -f "$snapshots/v2/index.html" ] || fail "the snapshot is not on the disk"
expect_no_line_containing "E2E error"
# The page's own script clicks the mail link first: no user's action, so nothing opens
# outside; the user's click opens it once.
[ "$(grep -c '^opened URL: mailto:' "$LOG")" -eq 1 ] || fail "mailto: opened other than once"
expect_no_line_containing "Failed to load webpage"

: >"$LOG"
E2E_RUN=2 run_host "$ONDREL_E2E" "$WORK/app" --answers "$answers" --quit-after 60 --verbose ||
  fail "second run exited with $?"
expect_in_order "E2E page snapshot quenby://app.local" "E2E finished"
expect_no_line_containing "E2E page www"

: >"$LOG"
sed -i 's|<string>1</string>|<string>2</string>|' "$WORK/app/Info.plist"
E2E_RUN=3 run_host "$ONDREL_E2E" "$WORK/app" --answers "$answers" --quit-after 60 --verbose ||
  fail "third run exited with $?"
expect_in_order "E2E page www quenby://app.local quenby://app.local true" "E2E finished"
expect_no_line_containing "E2E page snapshot"
