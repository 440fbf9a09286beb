# `ondrel run --automation` under WebKit's own WebDriver server: a plain W3C session on the
# showcase (new session, find element, click by script, read text, run a script, screenshot, delete
# session), with the native plugins working during the session.
source "$(dirname "$0")/lib.sh"

command -v WebKitWebDriver >/dev/null || fail "WebKitWebDriver is not installed (webkit2gtk-driver)"
port=$((20000 + RANDOM % 20000))
WebKitWebDriver --port="$port" >>"$LOG" 2>&1 &
BACKGROUND_PIDS+=("$!")
base="http://127.0.0.1:$port"
for _ in $(seq 50); do curl -s -o /dev/null "$base/status" && break; sleep 0.2; done

# wd METHOD PATH [BODY]: one W3C request; the answer is in $WORK/answer.
wd() {
  curl -s -m 60 -X "$1" "$base$2" -H 'Content-Type: application/json' ${3:+-d "$3"} \
    >"$WORK/answer" || fail "no answer to $1 $2"
  ! grep -q '"error"' "$WORK/answer" || fail "$1 $2: $(cat "$WORK/answer")"
}
value_of() { sed -n "s/.*\"$1\":\"\\([^\"]*\\)\".*/\\1/p" "$WORK/answer"; }

app="$ODL_SOURCE_DIR/examples/showcase"
wd POST /session "{\"capabilities\":{\"alwaysMatch\":{\"webkitgtk:browserOptions\":{\"binary\":\"$ONDREL\",\"args\":[\"run\",\"$app\",\"--automation\",\"--data-dir\",\"$WORK/data\"]}}}}"
session=$(value_of sessionId)
[ -n "$session" ] || fail "no session id: $(cat "$WORK/answer")"

wd GET "/session/$session/url"
grep -q '"value":"app://localhost/index.html"' "$WORK/answer" || fail "url: $(cat "$WORK/answer")"
wd POST "/session/$session/element" '{"using":"css selector","value":"#log-button"}'
button=$(value_of element-6066-11e4-a52e-4f735466cecf)
[ -n "$button" ] || fail "button not found"
# WebKitGTK 6.0 (GTK 4) cannot synthesise input events, so the driver answers
# "unsupported operation" to element click and send keys: a client clicks through a script.
wd POST "/session/$session/execute/sync" \
  "{\"script\":\"arguments[0].click(); return true;\",\"args\":[{\"element-6066-11e4-a52e-4f735466cecf\":\"$button\"}]}"
wd POST "/session/$session/element" '{"using":"css selector","value":"#log-result"}'
result=$(value_of element-6066-11e4-a52e-4f735466cecf)
wd GET "/session/$session/element/$result/text"
grep -q '"value":"Logged line 1"' "$WORK/answer" || fail "text after the click: $(cat "$WORK/answer")"
wait_for_line "Showcase button pressed 1 time(s)" 20
wd POST "/session/$session/execute/sync" '{"script":"return typeof ondrel.exec + \" \" + (6 * 7);","args":[]}'
grep -q '"value":"function 42"' "$WORK/answer" || fail "script: $(cat "$WORK/answer")"
wd GET "/session/$session/screenshot"
[ "$(wc -c <"$WORK/answer")" -gt 1000 ] || fail "screenshot: $(head -c 200 "$WORK/answer")"
wd DELETE "/session/$session"
