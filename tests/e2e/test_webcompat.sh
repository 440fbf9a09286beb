# Web platform features in real WebKit: the page has its viewport in its first script (also
# on an emulated phone), packaged WAV, WebM (audio, and VP8 video) and a WAV written to
# Documents play and seek (through the loopback media relay, which refuses requests without
# this run's secret or for another host), unmuted autoplay with
# MediaTypesRequiringUserActionForPlayback "none", permissions answered through --answers,
# Content-Length and byte ranges of the app scheme, a valid language tag under
# LANG=C.UTF-8, a blob download saved into the Downloads folder of the user's
# user-dirs.dirs, a screenshot taken as the run ends, and a notification asked for from a
# click, shown on the desktop, whose click reaches the page, and kept by a web process
# that replaces a killed one. In the file: mode (no scheme preference) packaged WAV and
# video play and seek from the file URLs themselves.
source "$(dirname "$0")/lib.sh"

cp -rL "$(app_dir webcompat)" "$WORK/app"
mkdir -p "$WORK/app/www/media" "$WORK/data/org.ondrel.e2e.webcompat/Documents"
python3 "$E2E_DIR/webcompat_media.py" "$WORK/app/www/media/tone.wav" "$WORK/app/www/media/clip.webm" \
  "$WORK/app/www/media/video.webm"
written="$WORK/data/org.ondrel.e2e.webcompat/Documents/recorded take.wav"
cp "$WORK/app/www/media/tone.wav" "$written"
mkdir -p "$XDG_CONFIG_HOME" "$WORK/Saved here"
printf 'XDG_DOWNLOAD_DIR="%s"\n' "$WORK/Saved here" >"$XDG_CONFIG_HOME/user-dirs.dirs"
answers=$(write_answers '{"permission": "granted", "save": "accept"}')

# The desktop notifications the host sends, as the session bus carries them.
dbus-monitor --session "interface='org.freedesktop.Notifications'" \
  "interface='org.gtk.Notifications'" >"$WORK/notifications.out" 2>/dev/null &
BACKGROUND_PIDS+=("$!")

E2E_WRITTEN_MEDIA="$written" LANG=C.UTF-8 LC_ALL=C.UTF-8 start_host "$ONDREL_E2E" "$WORK/app" \
  --answers "$answers" --screenshot "$WORK/shot.png" --quit-after 90
wait_for_line "E2E painted late" 60
wait_for_line "download saved: $WORK/Saved here/export.csv" 10

# A notification asked for from a click (a user gesture), shown on the desktop; the
# notification service activating its default action on the application's bus name, as it
# does for a click, reaches the page.
wait_for_line "E2E notification button ready" 20
click_at 80 150
wait_for_line "E2E notification shown" 20
deadline=$((SECONDS + 10))
until grep -q '"private words"' "$WORK/notifications.out"; do
  [ $SECONDS -lt $deadline ] || fail "no desktop notification was sent: $(cat "$WORK/notifications.out")"
  sleep 0.2
done
grep -q '"Reminder"' "$WORK/notifications.out" || fail "the desktop notification has no title"
name=$(gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
  --method org.freedesktop.DBus.ListNames | grep -o "org\.ondrel\.e2e\.webcompat[A-Za-z0-9_.]*" | head -1)
[ -n "$name" ] || fail "the application's bus name was not found"
path="/$(echo "$name" | tr . / | tr - _)"
id=$(sed -n 's/^web notification \(web-[0-9]*\) shown for app:\/\/localhost$/\1/p' "$LOG" | head -1)
[ -n "$id" ] || fail "the notification was not shown on the desktop"
gdbus call --session --dest "$name" --object-path "$path" --method org.gtk.Actions.Activate \
  web-notification-clicked "[<'$id'>]" "{}" >/dev/null || fail "the click could not be delivered"
wait_for_line "E2E notification clicked" 20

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
expect_lines \
  "E2E media packaged video webm duration 4 sought and played past 2.6" \
  "E2E media packaged video webm size 64x48"
expect_in_order \
  "E2E notification without a gesture denied default" \
  "web permission notifications for app://localhost: granted" \
  "E2E notification from a click granted granted" \
  "E2E notification shown" \
  "web notification $id clicked for app://localhost" \
  "E2E notification clicked"
expect_no_line_containing "private words"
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

# A web process that replaces one (here a killed one; the host reloads the page) starts
# with the notification answer the run gave: the page is not asked again.
: >"$LOG"
E2E_NOTIFY_ONLY=1 start_host "$ONDREL_E2E" "$WORK/app" --answers "$answers" --quit-after 60
wait_for_line "E2E notification button ready" 45
click_at 80 150
wait_for_line "E2E notification shown" 20
descendants() {
  local child
  for child in $(ps -o pid= --ppid "$1"); do echo "$child"; descendants "$child"; done
}
killed=0
for pid in $(descendants "$HOST_PID"); do
  case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
    WebKitWebProce*) kill -KILL "$pid" && killed=$((killed + 1)) ;;
  esac
done
[ "$killed" -gt 0 ] || fail "no web process of the host was found"
wait_for_line "E2E notification permission at start granted" 45
kill -TERM "$HOST_PID"
wait "$HOST_PID" || fail "host exited with $?"
expect_in_order \
  "E2E notification permission at start default" \
  "web permission notifications for app://localhost: granted" \
  "E2E notification permission at start granted"
[ "$(grep -c "^web permission notifications" "$LOG")" = 1 ] || fail "notifications were asked again"

# The file: mode: the page's media is read through file URLs, from WebKit's sandbox.
: >"$LOG"
sed -i '/name="scheme"/d' "$WORK/app/config.xml"
E2E_MEDIA_ONLY=1 run_host "$ONDREL_E2E" "$WORK/app" --quit-after 60 || fail "host exited with $?"
expect_lines \
  "E2E media file wav duration 4 sought and played past 2.6" \
  "E2E media file video webm duration 4 sought and played past 2.6" \
  "E2E media file video webm size 64x48" \
  "E2E media file sources file file"
expect_no_line_containing "E2E error"
