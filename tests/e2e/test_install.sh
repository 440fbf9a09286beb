# `ondrel install` lists an application in this user's menu (a desktop entry with its name,
# icon and URL schemes, the default handler of those schemes), `ondrel uninstall` takes it
# out; `ondrel bundle --deb` makes a Debian package whose dependencies dpkg computes from
# the host binary, and whose host runs the packaged application.
source "$(dirname "$0")/lib.sh"

app="$ODL_SOURCE_DIR/examples/showcase"
id=$(sed -n '/<key>CFBundleIdentifier<\/key>/{n;s/.*<string>\(.*\)<\/string>.*/\1/p}' "$app/Info.plist")
[ -n "$id" ] || fail "no identifier in the showcase's Info.plist"
entry="$XDG_DATA_HOME/applications/$id.desktop"

"$ONDREL" install "$app" >"$WORK/install.out" || fail "install: $(cat "$WORK/install.out")"
[ -f "$entry" ] || fail "no desktop entry at $entry"
grep -Fxq "NoDisplay=false" "$entry" || fail "the entry is not listed in the menu"
grep -Fxq "Exec=$ONDREL run $app %u" "$entry" || fail "wrong Exec line: $(grep Exec= "$entry")"
icon=$(sed -n 's/^Icon=//p' "$entry")
[ -s "$icon" ] || fail "the icon $icon was not written"
if grep -q '^MimeType=x-scheme-handler/' "$entry"; then
  scheme=$(sed -n 's/^MimeType=x-scheme-handler\/\([^;]*\);.*/\1/p' "$entry")
  grep -q "x-scheme-handler/$scheme=$id.desktop" "$XDG_CONFIG_HOME/mimeapps.list" ||
    fail "not the default handler of $scheme:"
fi
# Running the application keeps the installed entry as it is.
cp "$entry" "$WORK/entry.before"
run_host "$ONDREL" "$app" --quit-after 3 || true
cmp -s "$entry" "$WORK/entry.before" || fail "running the application rewrote the installed entry"

"$ONDREL" uninstall "$app" >/dev/null || fail "uninstall failed"
[ ! -e "$entry" ] && [ ! -e "$icon" ] || fail "uninstall left the entry or the icon"
status=0
"$ONDREL" uninstall "$app" 2>/dev/null || status=$?
[ $status -ne 0 ] || fail "a second uninstall succeeded"

# A Debian package of the hello example.
"$ONDREL" bundle "$ODL_SOURCE_DIR/examples/hello" --deb "$WORK/hello.deb" >"$WORK/bundle.out" ||
  fail "bundle: $(cat "$WORK/bundle.out")"
grep -q '^bundling: dependencies$' "$WORK/bundle.out" || fail "bundle does not say what it does"
dpkg-deb --field "$WORK/hello.deb" Package | grep -Fxq org.example.hello || fail "package name"
depends=$(dpkg-deb --field "$WORK/hello.deb" Depends)
for lib in libwebkitgtk-6.0-4 libgtk-4-1 libcurl4 libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done
dpkg-deb --contents "$WORK/hello.deb" >"$WORK/contents"
! grep -q '^l' "$WORK/contents" || fail "the package holds links: $(grep '^l' "$WORK/contents")"
for path in ./usr/bin/org.example.hello ./usr/lib/org.example.hello/ondrel \
  ./usr/lib/org.example.hello/web-process-extensions/libondrel-bridge.so \
  ./usr/share/applications/org.example.hello.desktop ./usr/share/org.example.hello/app/config.xml; do
  grep -q " $path\$" "$WORK/contents" || fail "the package lacks $path"
done
# Every dependency is satisfiable here: dpkg checks it without installing.
dpkg --dry-run --install "$WORK/hello.deb" >/dev/null 2>&1 || fail "dpkg refuses the package"
# The packaged host runs the packaged application.
dpkg-deb -x "$WORK/hello.deb" "$WORK/root"
run_host "$WORK/root/usr/lib/org.example.hello/ondrel" "$WORK/root/usr/share/org.example.hello/app" \
  --screenshot "$WORK/shot.png" --quit-after 10 || fail "the packaged host exited with $?"
[ -s "$WORK/shot.png" ] || fail "the packaged application did not show its page"
# Its launcher runs it as a packaged application, which refuses the development options
# unless its config.xml allows them.
grep -q -- "/ondrel run --packaged /usr/share/org.example.hello/app \"\$@\"$" \
  "$WORK/root/usr/bin/org.example.hello" || fail "the launcher: $(cat "$WORK/root/usr/bin/org.example.hello")"
packaged_host="$WORK/root/usr/lib/org.example.hello/ondrel"
packaged_app="$WORK/root/usr/share/org.example.hello/app"
answers=$(write_answers '{}')
status=0
"$packaged_host" run --packaged "$packaged_app" --automation --answers "$answers" 2>"$WORK/err" ||
  status=$?
[ $status -eq 2 ] || fail "a packaged run with development options ended with $status"
grep -Fxq "ondrel run: --automation, --answers are development options, which this packaged application does not allow (its config.xml can allow them with the preference AllowDevelopmentOptions)" \
  "$WORK/err" || fail "refusal: $(cat "$WORK/err")"
sed -i 's|</widget>|<preference name="AllowDevelopmentOptions" value="true" /></widget>|' \
  "$packaged_app/config.xml"
run_host "$packaged_host" "$packaged_app" --packaged --answers "$answers" --quit-after 3 ||
  fail "an application that allows development options refused them ($?)"

# A host copied away from the build tree without its web process extension says that pages
# cannot reach native code, rather than loading the build tree's extension.
mkdir -p "$WORK/alone"
cp "$ONDREL" "$WORK/alone/ondrel"
run_host "$WORK/alone/ondrel" "$ODL_SOURCE_DIR/examples/hello" --quit-after 3 ||
  fail "the copied host exited with $?"
expect_line "the bridge's web process extension (web-process-extensions) was not found next to the host: pages cannot reach native code"

# Bad arguments: one error line, the usage, a non-zero status.
for args in "bundle" "bundle $WORK/nothing --deb $WORK/x.deb" "bundle $app" "install" "install a b"; do
  status=0
  # shellcheck disable=SC2086
  "$ONDREL" $args >/dev/null 2>"$WORK/err" || status=$?
  [ $status -ne 0 ] || fail "ondrel $args succeeded"
  head -1 "$WORK/err" | grep -q '^ondrel ' || fail "ondrel $args: no one-line error"
done
