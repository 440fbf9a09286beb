# Web platform features in real WebKit: the page has its viewport in its first script (also
# on an emulated phone), packaged WAV and WebM and a WAV written to Documents play and seek
# (through the loopback media relay, which refuses requests without this run's secret or
# for another host), unmuted autoplay with MediaTypesRequiringUserActionForPlayback "none",
# a permission answered through --answers, Content-Length and byte ranges of the app
# scheme, a valid language tag under LANG=C.UTF-8, a blob download saved into the Downloads
# folder of the user's user-dirs.dirs, and a screenshot taken as the run ends.
source "$(dirname "$0")/lib.sh"

cp -rL "$(app_dir webcompat)" "$WORK/app"
mkdir -p "$WORK/app/www/media" "$WORK/data/org.ondrel.e2e.webcompat/Documents"
python3 "$E2E_DIR/webcompat_media.py" "$WORK/app/www/media/tone.wav" "$WORK/app/www/media/clip.webm"
written="$WORK/data/org.ondrel.e2e.webcompat/Documents/recorded take.wav"
cp "$WORK/app/www/media/tone.wav" "$written"
mkdir -p "$XDG_CONFIG_HOME" "$WORK/Saved here"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$WORK/Saved here" >"$XDG_CONFIG_HOME/user-dirs.dirs"
answers=$(write_answers '{"permission": "granted", "save": "accept"}')

E2E_WRITTEN_MEDIA="$written" LANG=C.UTF-8 LC_ALL=C.UTF-8 start_host "$ONDREL_E2E" "$WORK/app" \
  --answers "$answers" --screenshot "$WORK/shot.png" --quit-after 90
wait_for_line "E2E painted late" 60
wait_for_line "download saved: $WORK/Saved here/export.csv" 10

# The relay serves the page's media to requests with this run's secret and its own host only.
relay=$(sed -n 's/^E2E relay \(http:\/\/127\.0\.0\.1:[0-9]*\/[0-9a-f]\{64\}\/0\/\)media\/tone\.wav$/\1/p' "$LOG")
[ -n "$relay" ] || fail "the packaged media was not relayed"
port=$(echo "$relay" | sed 's/^http:\/\/127\.0\.0\.1:\([0-9]*\)\/.*/\1/')
status() { curl -s -o /dev/null -w '%{http_code}' "$@"; }
[ "$(status "${relay}media/tone.wav")" = 200 ] || fail "the relay does not serve the page's media"
[ "$(status -H 'Range: bytes=10-19' "${relay}media/tone.wav")" = 206 ] || fail "no byte range"
[ "$(status "http://127.0.0.1:$port/0000/0/media/tone.wav")" = 404 ] || fail "a wrong secret was served"
[ "$(status -H 'Host: localhost' "${relay}media/tone.wav")" = 404 ] || fail "another host was served"
[ "$(status "${relay}_app_file_/etc/passwd")" = 404 ] || fail "a file outside the application was served"
[ "$(status "${relay}../config.xml")" = 404 ] || fail "a file outside the web folder was served"
kill -TERM "$HOST_PID"
wait "$HOST_PID" || fail "host exited with $?"

expect_line "E2E viewport first 480x800 ready 480x800 load 480x800 deviceready 480x800"
expect_line "E2E language en-US 1,234.5"
expect_line "E2E autoplay playing muted false"
expect_lines \
  "E2E media packaged wav duration 4 sought and played past 2.6" \
  "E2E media packaged webm duration 4 sought and played past 2.6" \
  "E2E media written wav duration 4 sought and played past 2.6"
size=$(stat -c %s "$WORK/app/www/media/tone.wav")
expect_line "E2E fetch length $size range 206 bytes 8-11/$size WAVE"
expect_line "E2E fetch beyond 416"
expect_line "web permission geolocation for app://localhost: granted"
expect_line "E2E geolocation allowed"
[ "$(cat "$WORK/Saved here/export.csv")" = "$(printf 'name,count\nondrel,3')" ] ||
  fail "the download holds: $(cat "$WORK/Saved here/export.csv")"
expect_no_line_containing "E2E error"
[ -s "$WORK/shot.png" ] || fail "no screenshot"
late=$(convert "$WORK/shot.png" -format '%[hex:p{200,400}]' info:)
case "$late" in 00FF00*) ;; *) fail "the screenshot does not show the late paint (pixel $late)" ;; esac

# On an emulated phone with its launch screen too, the first script sees the phone's size.
: >"$LOG"
E2E_VIEWPORT_ONLY=1 run_host "$ONDREL_E2E" "$WORK/app" --device iphone-14 --quit-after 60 ||
  fail "host exited with $?"
grep -q '^E2E viewport first [1-9][0-9]*x[1-9][0-9]* ready [1-9][0-9]*x[1-9][0-9]* load [1-9][0-9]*x[1-9][0-9]* deviceready 390x' "$LOG" ||
  fail "no phone viewport: $(grep 'E2E viewport' "$LOG")"
