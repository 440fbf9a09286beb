# A hostile page in real WebKit reaches for device files: outside the application's folders,
# a climb out with "..", a link out, a FIFO named like a video, a NUL in a path, and a large
# video truncated while it is served. Each is a 404 or ends early; nothing leaks, nothing
# hangs and the host lives on. An image named by an "odlfile" URL does not load, and an
# iframe of an allowed origin (a loopback server) can neither call a plugin nor open URLs
# outside; nor does a link the main frame clicks in a plugin's answer (no user gesture).
source "$(dirname "$0")/lib.sh"
: "${E2E_FILE_SERVER:?set E2E_FILE_SERVER to the loopback file server (e2e_file_server)}"

# The application is copied so that its bundle can hold a FIFO, a link and a large file.
cp -rL "$(app_dir hostile)" "$WORK/app"
mkdir -p "$WORK/outside"
echo "not for pages" >"$WORK/outside/secret.txt"
ln -s "$WORK/outside/secret.txt" "$WORK/app/www/link.txt"
mkfifo "$WORK/app/www/pipe.mp4"
truncate -s 64M "$WORK/app/www/movie.mp4"
# A 1x1 PNG.
base64 -d >"$WORK/app/www/pixel.png" <<<'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mP8z8DwHwAFBQIAX8jx0gAAAABJRU5ErkJggg=='

"$E2E_FILE_SERVER" "$(app_dir hostile)/served" >"$WORK/server.out" 2>>"$LOG" &
BACKGROUND_PIDS+=("$!")
for _ in $(seq 100); do
  grep -q '^PORT ' "$WORK/server.out" && break
  sleep 0.1
done
port=$(sed -n 's/^PORT //p' "$WORK/server.out")
[ -n "$port" ] || fail "the file server did not start"
export E2E_SERVER_URL="http://127.0.0.1:$port" E2E_WORK="$WORK"

answers=$(write_answers '{"open-url": "record"}')
start_host "$ONDREL_E2E" "$WORK/app" --answers "$answers" --quit-after 90
wait_for_line "E2E media started 200" 60
truncate -s 1000 "$WORK/app/www/movie.mp4"
wait "$HOST_PID" || fail "host exited with $?"

expect_in_order \
  "E2E outside 404" \
  "E2E climb 404" \
  "E2E link 404" \
  "E2E fifo 404" \
  "E2E nul 404" \
  "E2E media started 200" \
  "E2E media ended" \
  "E2E bundle image loaded" \
  "E2E odlfile image refused" \
  "Refused a bridge message from a frame of origin 'http://127.0.0.1:$port': only the main frame, and frames of the origins in \"BridgeFrameOrigins\", reach the plugins" \
  "E2E done"
expect_no_line_containing "not for pages"
expect_no_line_containing "frame reached the bridge"
expect_no_line_containing "opened URL: mailto:"
expect_no_line_containing "opened URL: https://intent.example/frame"
# Script in a plugin's answer is the host's, not the user's: its link click opens nothing.
expect_no_line_containing "opened URL: https://intent.example/main"
