# Google sign-in against a fake OpenID provider on loopback, with the refresh token kept by a
# Secret Service (gnome-keyring) on the test's own session bus. The browser is played by the
# test: it reads the sign-in URL the host would have opened (--answers "open-url": "record"),
# asks the provider's authorization endpoint for the redirect, and hands that URL (or a
# cancelled or expired variant of it, or a forged one ahead of it) to the running instance
# the way the desktop does, with `ondrel run APP --open-url URL`. No redirect reaches the
# page's handleOpenURL. Three runs: failures and a sign-in; a silent
# sign-in in a new process from the kept token; a token the provider revoked, a new sign-in
# and a disconnect that revokes it.
source "$(dirname "$0")/lib.sh"

start_loopback_server python3 "$E2E_DIR/server/identity_provider.py"
IDP="$E2E_SERVER_URL"
APP="$WORK/signin"
cp -rL "$(app_dir googlesignin)" "$APP"
sed -i "s|</widget>|    <preference name=\"GoogleSignInDiscoveryURL\" value=\"$IDP/.well-known/openid-configuration\" />\n</widget>|" \
  "$APP/config.xml"
ANSWERS=$(write_answers '{"open-url": "record"}')

start_session_bus
printf 'e2e-keyring-passphrase' |
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$WORK/keyring.env" 2>>"$LOG" &
BACKGROUND_PIDS+=("$!")
for _ in $(seq 100); do
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.NameHasOwner org.freedesktop.secrets 2>/dev/null |
    grep -q true && break
  sleep 0.1
done

# answer_signin N MODE: plays the browser for the Nth sign-in URL the host opened.
answer_signin() {
  local n=$1 mode=$2 url="" redirect state base _
  for _ in $(seq 200); do
    url=$(sed -n 's/^opened URL: //p' "$LOG" | sed -n "${n}p")
    [ -n "$url" ] && break
    sleep 0.2
  done
  [ -n "$url" ] || fail "sign-in $n did not open the browser"
  redirect=$(curl -s -o /dev/null -w '%{redirect_url}' "$url")
  state=$(sed -n 's/.*[?&]state=\([^&]*\).*/\1/p' <<<"$redirect")
  base=${redirect%%\?*}
  case $mode in
    cancelled) redirect="$base?state=$state&error=access_denied" ;;
    wrong-state)
      # A page opens the scheme with another state first; the sign-in waits for its own.
      "$ONDREL_E2E" run "$APP" --data-dir "$WORK/data" --open-url \
        "${redirect/state=$state/state=forged}" 2>>"$LOG" || fail "the forged redirect could not be handed over"
      ;;
    expired) redirect="$base?state=$state&code=expired" ;;
  esac
  "$ONDREL_E2E" run "$APP" --data-dir "$WORK/data" --open-url "$redirect" 2>>"$LOG" ||
    fail "the redirect could not be handed over"
}

use_page() { sed -i "s|<content src=\"[^\"]*\"|<content src=\"$1\"|" "$APP/config.xml"; }
USER_LINE="ada@example.org Ada Lovelace e2e-user-1"

start_host "$ONDREL_E2E" "$APP" --answers "$ANSWERS" --quit-after 90
answer_signin 1 cancelled
answer_signin 2 wrong-state
answer_signin 3 expired
answer_signin 4 ok
wait "$HOST_PID" || fail "the first run exited with $?"
expect_in_order \
  "E2E silent error There is no earlier sign-in to restore" \
  "E2E cancelled error The sign-in was cancelled" \
  "GooglePlus: a sign-in answer that does not belong to the pending sign-in was ignored" \
  "E2E wrong state ok $USER_LINE server code yes refresh yes" \
  "E2E expired code error The authorization code was refused: invalid_grant (Bad Request: the code [redacted] is not known)" \
  "E2E login ok $USER_LINE server code yes refresh yes" \
  "E2E finished"

use_page run2.html
run_host "$ONDREL_E2E" "$APP" --answers "$ANSWERS" --quit-after 60 || fail "the second run exited with $?"
expect_line "E2E silent ok $USER_LINE server code no refresh yes"

curl -s -X POST "$IDP/control/revoke-all" >/dev/null
use_page run3.html
start_host "$ONDREL_E2E" "$APP" --answers "$ANSWERS" --quit-after 90
answer_signin 5 ok
wait "$HOST_PID" || fail "the third run exited with $?"
expect_in_order \
  "E2E revoked error The earlier sign-in has expired or was revoked: invalid_grant (Token has been expired or revoked.)" \
  "E2E login ok $USER_LINE server code yes refresh yes" \
  "E2E disconnect ok disconnected undefined undefined server code no refresh no" \
  "E2E after disconnect error There is no earlier sign-in to restore"
grep -q '^REVOKED$' "$WORK/server.out" || fail "disconnect did not revoke the token at the provider"

expect_no_line_containing "E2E handleOpenURL"

# Codes and tokens appear in no log line and in no file of the application's data.
for secret in e2e-code- e2e-refresh- e2e-access-; do
  expect_no_line_containing "$secret"
  ! grep -rq "$secret" "$WORK/data" || fail "$secret found in the application's data"
done
