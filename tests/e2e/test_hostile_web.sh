# A hostile page in real WebKit reaches for device files: outside the application's folders,
# a climb out with "..", a link out, a FIFO named like a video, a NUL in a path, and a large
# video truncated while it is served. Each is a 404 or ends early; nothing leaks, nothing
# hangs and the host lives on.
source "$(dirname "$0")/lib.sh"

# The application is copied so that its bundle can hold a FIFO, a link and a large file.
cp -rL "$(app_dir hostile)" "$WORK/app"
mkdir -p "$WORK/outside"
echo "not for pages" >"$WORK/outside/secret.txt"
ln -s "$WORK/outside/secret.txt" "$WORK/app/www/link.txt"
mkfifo "$WORK/app/www/pipe.mp4"
truncate -s 64M "$WORK/app/www/movie.mp4"
export E2E_WORK="$WORK"

start_host "$ONDREL_E2E" "$WORK/app" --quit-after 90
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
  "E2E done"
expect_no_line_containing "not for pages"
