# `ondrel webdriver`, the host's WebDriver server in front of WebKit's own (WebKitWebDriver):
# a plain W3C session on the showcase that asks for the browser name "ondrel" and names no
# program. Finding elements, clicking by script, reading text, running scripts and
# screenshots work with the native plugins in place; the page's alert, confirm and prompt
# are answered by the driver (the host's own dialog goes away and later commands go on) or,
# with the driver seeing the alert closed, by the host's dialog; a navigation the allow list
# refuses answers at once with an error and leaves the page where it was; deleting the
# session closes the window.
source "$(dirname "$0")/lib.sh"

command -v WebKitWebDriver >/dev/null || fail "WebKitWebDriver is not installed (webkit2gtk-driver)"
app="$ODL_SOURCE_DIR/examples/showcase"
answers=$(write_answers '{"prompt": "from the host"}')
port=$((20000 + RANDOM % 20000))
"$ONDREL" webdriver "$app" --port "$port" -- --data-dir "$WORK/data" --answers "$answers" \
  >>"$LOG" 2>&1 &
BACKGROUND_PIDS+=("$!")
base="http://127.0.0.1:$port"
deadline=$((SECONDS + 30))
until curl -s -o /dev/null "$base/status"; do
  [ $SECONDS -lt $deadline ] || fail "ondrel webdriver never listened on $port"
  sleep 0.2
done

# request METHOD PATH [BODY]: one W3C request; the answer is in $WORK/answer.
request() {
  curl -s -m 60 -X "$1" "$base$2" -H 'Content-Type: application/json' ${3:+-d "$3"} \
    >"$WORK/answer" || fail "no answer to $1 $2 within a minute"
}
# wd METHOD PATH [BODY]: a request that must succeed.
wd() {
  request "$@"
  ! grep -q '"error"' "$WORK/answer" || fail "$1 $2: $(cat "$WORK/answer")"
}
value_of() { sed -n "s/.*\"$1\":\"\\([^\"]*\\)\".*/\\1/p" "$WORK/answer"; }
expect_answer() { grep -Fq -- "$1" "$WORK/answer" || fail "expected $1, got: $(cat "$WORK/answer")"; }
# script TEXT: runs TEXT (a function body) in the page.
script() { wd POST "/session/$session/execute/sync" "{\"script\":\"$1\",\"args\":[]}"; }
# wait_for_value TEXT VALUE: runs TEXT until the page answers VALUE (JSON), for 20 seconds
# (while a dialog is open the driver answers "unexpected alert open" and leaves it open).
wait_for_value() {
  local deadline=$((SECONDS + 20))
  until request POST "/session/$session/execute/sync" "{\"script\":\"$1\",\"args\":[]}" &&
    grep -Fq "\"value\":$2}" "$WORK/answer"; do
    [ $SECONDS -lt $deadline ] || fail "the page never answered $2 to $1: $(cat "$WORK/answer")"
    sleep 0.2
  done
}
# wait_for_alert TEXT: until the driver sees the page's dialog with TEXT.
wait_for_alert() {
  local deadline=$((SECONDS + 20))
  until request GET "/session/$session/alert/text" && grep -Fq "\"value\":\"$1\"" "$WORK/answer"; do
    [ $SECONDS -lt $deadline ] || fail "no dialog \"$1\": $(cat "$WORK/answer")"
    sleep 0.2
  done
}

# A request from a page that reached the port under a name of its own is refused.
curl -s -H 'Host: attacker.example' "$base/status" >"$WORK/answer"
expect_answer '"error":"unknown error"'
wd POST /session '{"capabilities":{"alwaysMatch":{"browserName":"ondrel","unhandledPromptBehavior":"ignore","timeouts":{"pageLoad":120000}}}}'
session=$(value_of sessionId)
[ -n "$session" ] || fail "no session id: $(cat "$WORK/answer")"
expect_answer '"browserName":"Ondrel Showcase"'

wd GET "/session/$session/url"
expect_answer '"value":"app://localhost/index.html"'
wd POST "/session/$session/element" '{"using":"css selector","value":"#log-button"}'
button=$(value_of element-6066-11e4-a52e-4f735466cecf)
[ -n "$button" ] || fail "button not found"
# WebKitGTK 6.0 (GTK 4) synthesises no input events for the driver: a client clicks
# through a script.
wd POST "/session/$session/execute/sync" \
  "{\"script\":\"arguments[0].click(); return true;\",\"args\":[{\"element-6066-11e4-a52e-4f735466cecf\":\"$button\"}]}"
wd POST "/session/$session/element" '{"using":"css selector","value":"#log-result"}'
result=$(value_of element-6066-11e4-a52e-4f735466cecf)
wd GET "/session/$session/element/$result/text"
expect_answer '"value":"Logged line 1"'
wait_for_line "Showcase button pressed 1 time(s)" 20
script 'return typeof ondrel.exec + \" \" + (6 * 7);'
expect_answer '"value":"function 42"'

# An alert the driver accepts: the host's dialog closes and the session goes on.
script 'setTimeout(() => { alert(\"Hello from the page\"); window.alerted = true; }, 0); return 1;'
wait_for_alert "Hello from the page"
wd POST "/session/$session/alert/accept" '{}'
wait_for_value 'return window.alerted === true;' true
wait_for_line "automation: the driver answered the page's dialog" 10
# A confirm the driver dismisses answers false.
script 'setTimeout(() => { window.confirmed = confirm(\"Sure?\"); }, 0); return 1;'
wait_for_alert "Sure?"
wd POST "/session/$session/alert/dismiss" '{}'
wait_for_value 'return window.confirmed;' false
# A prompt the host answers (here from --answers, as a person would): the page has the
# host's answer and the driver sees no dialog left.
script 'setTimeout(() => { window.typed = prompt(\"Name?\", \"x\"); }, 0); return 1;'
wait_for_value 'return window.typed || null;' '"from the host"'
request GET "/session/$session/alert/text"
expect_answer '"error":"no such alert"'

# A navigation outside the allow list answers at once with an error and the page stays.
request POST "/session/$session/url" '{"url":"https://example.com"}'
expect_answer '"error":"invalid argument"'
wd GET "/session/$session/url"
expect_answer '"value":"app://localhost/index.html"'
script 'return document.getElementById(\"log-result\").textContent;'
expect_answer '"value":"Logged line 1"'

wd GET "/session/$session/screenshot"
[ "$(wc -c <"$WORK/answer")" -gt 1000 ] || fail "screenshot: $(head -c 200 "$WORK/answer")"
wd DELETE "/session/$session"
wait_for_line "automation: the session closed the application's window" 20
