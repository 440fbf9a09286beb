# Mistakes in config.xml do not pass silently: `ondrel check` lists every wrong preference
# value, misspelled preference name and plugin param (with a suggestion) and fails,
# `ondrel run` prints the same problems and runs, and `ondrel bundle` refuses to package it.
source "$(dirname "$0")/lib.sh"

app="$WORK/app"
"$ONDREL" create "$app" --id org.example.mistakes >/dev/null || fail "create failed"
sed -i 's#<preference name="SplashScreenDelay" value="0" />#<preference name="SplashScreenDelay" value="soon" />\
    <preference name="StatusBarStyle" value="purple" />\
    <preference name="StatusBarOverlayWebView" value="false" />\
    <preference name="DisallowOverscroll" value="yes" />\
    <preference name="StatusBarBackgroundColor" value="red" />\
    <preference name="Orientation" value="portrait" />\
    <feature name="StatusBar"><param name="ios-packge" value="ODLStatusBar" /></feature>#' \
  "$app/config.xml"

problems=(
  'preference "SplashScreenDelay": "soon" is not a number'
  'preference "StatusBarStyle": "purple" is not one of "default", "lightcontent", "blacktranslucent" or "blackopaque"'
  'preference "StatusBarOverlayWebView" is not one the host reads; did you mean "StatusBarOverlaysWebView"?'
  'preference "DisallowOverscroll": "yes" is not a boolean; the host reads "true" or "false"'
  'preference "StatusBarBackgroundColor": "red" is not a colour written #RRGGBB'
  'feature "StatusBar": param "ios-packge" is not one the host reads; did you mean "ios-package"?'
  'feature "StatusBar" names no class (no "ios-package" param): the page cannot reach it'
)

status=0
"$ONDREL" check "$app" >"$WORK/check.out" 2>>"$LOG" || status=$?
[ $status -eq 1 ] || fail "check exited with $status: $(cat "$WORK/check.out")"
sed -n '/^Problems$/,$p' "$WORK/check.out" >"$WORK/problems"
for problem in "${problems[@]}"; do
  grep -Fxq "  $problem" "$WORK/problems" || fail "check does not list: $problem
$(cat "$WORK/check.out")"
done
sed -n '/^Warnings$/,/^Problems$/p' "$WORK/check.out" |
  grep -Fxq '  preference "Orientation" is not read by the host or its plugins' ||
  fail "check does not warn about Orientation: $(cat "$WORK/check.out")"

run_host "$ONDREL" "$app" --quit-after 8 || fail "the host exited with $?"
for problem in "${problems[@]}"; do expect_line "config.xml: $problem"; done
expect_line "documents folder: file://$WORK/data/org.example.mistakes/Documents/"
expect_no_line_containing "Orientation"

status=0
"$ONDREL" bundle "$app" --deb "$WORK/app.deb" >"$WORK/bundle.out" 2>"$WORK/bundle.err" || status=$?
[ $status -eq 1 ] || fail "bundle exited with $status"
[ ! -e "$WORK/app.deb" ] || fail "bundle packaged an application with problems"
grep -Fxq "  ${problems[1]}" "$WORK/bundle.err" || fail "bundle does not say why: $(cat "$WORK/bundle.err")"
