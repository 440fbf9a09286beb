# Sign in with Apple against a fake provider on loopback, in real WebKit, on a private
# desktop whose web browser is a script of the test (server/apple_browser.py, the handler of
# http URLs): it loads the authorization page the application opens, posts the provider's
# answer to the developer's redirect page as a browser does, and hands the application URL
# that page sends it to back to the running application (`ondrel run APP URL`). The provider
# makes its own keys and plays one case per sign-in; the page reports each answer it gets.
source "$(dirname "$0")/lib.sh"

start_loopback_server python3 "$E2E_DIR/server/apple_provider.py" \
  success forged-state another-key wrong-audience expired cancelled
IDP="$E2E_SERVER_URL"
APP="$WORK/applesignin"
cp -rL "$(app_dir applesignin)" "$APP"
sed -i "s|</widget>|    <preference name=\"AppleSignInRedirectURI\" value=\"$IDP/apple-redirect\" />\n    <preference name=\"AppleSignInAuthorizationURL\" value=\"$IDP/auth/authorize\" />\n    <preference name=\"AppleSignInKeysURL\" value=\"$IDP/auth/keys\" />\n</widget>|" \
  "$APP/config.xml"

mkdir -p "$XDG_DATA_HOME/applications" "$XDG_CONFIG_HOME"
cat >"$XDG_DATA_HOME/applications/e2e-browser.desktop" <<ENTRY
[Desktop Entry]
Type=Application
Name=E2E browser
Exec=python3 $E2E_DIR/server/apple_browser.py $ONDREL_E2E $APP $WORK/data %u
MimeType=x-scheme-handler/http;x-scheme-handler/https;
ENTRY
cat >"$XDG_CONFIG_HOME/mimeapps.list" <<LIST
[Default Applications]
x-scheme-handler/http=e2e-browser.desktop
x-scheme-handler/https=e2e-browser.desktop
LIST

run_host "$ONDREL_E2E" "$APP" --open-url "e2eapple://item/7" --quit-after 120 ||
  fail "the host exited with $?"

keys="authorizationCode,email,fullName,identityToken,state,user"
credential="ok user=e2e-apple-user email=ada@privaterelay.appleid.com name=Ada Lovelace state= token=signed code=given keys=$keys"
refused='{"error":"ASAUTHORIZATION_ERROR","code":"1002","localizedDescription":"The identity token was refused","localizedFailureReason":'
expect_in_order \
  "E2E handleOpenURL e2eapple://item/7" \
  "E2E success $credential" \
  "SignInWithApple: an answer that does not belong to the pending sign-in was ignored" \
  "E2E forged state $credential" \
  "E2E another key error $refused\"the ID token's signature is not valid\"}" \
  "E2E wrong audience error $refused\"it was issued to another client\"}" \
  "E2E expired error $refused\"it has expired\"}" \
  'E2E cancelled error {"error":"ASAUTHORIZATION_ERROR","code":"1001","localizedDescription":"The sign-in was cancelled","localizedFailureReason":""}' \
  "E2E finished"
# The answers reached the application and never its page.
[ "$(grep -c '^E2E handleOpenURL' "$LOG")" -eq 1 ] || fail "a sign-in answer reached the page"

# The authorization requests: the Services ID, the redirect page, a form post for the name
# and e-mail address, a fresh state and a hashed nonce each time.
grep -c '^AUTHORIZE ' "$WORK/server.out" | grep -qx 6 || fail "not six authorization requests"
while read -r line; do
  for field in "client_id=org.ondrel.e2e.applesignin.web" "redirect_uri=$IDP/apple-redirect" \
    "response_mode=form_post" "response_type=code id_token" "scope=name email" "nonce=64-hex"; do
    grep -qF " $field" <<<"$line" || fail "the authorization request lacks $field: $line"
  done
done < <(grep '^AUTHORIZE ' "$WORK/server.out")
states=$(grep -o ' state=[^ ]*' "$WORK/server.out" | sort -u | wc -l)
[ "$states" -eq 6 ] || fail "the states were not fresh: $states different ones"

# Codes and tokens appear in no log line and in no file of the application's data.
for secret in e2e-apple-code- eyJ; do
  expect_no_line_containing "$secret"
  ! grep -rq "$secret" "$WORK/data" || fail "$secret found in the application's data"
done
