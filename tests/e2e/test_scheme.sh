# The web content under app://localhost: routes get the start page, files their MIME
# types, a missing file a 404 with Content-Type and Cache-Control, "/_app_file_" an
# absolute file inside the application's folders (here its bundle), and a media file its
# length. A request that a plugin holds reaches its stop hook when the page aborts it. URLs
# written as browsers accept them (brackets and braces in a query, a "#" in
# the fragment) are served and navigated to.
source "$(dirname "$0")/lib.sh"

cp -rL "$(app_dir scheme)" "$WORK/app"
mkdir -p "$WORK/app/files"
printf 'plain text\n' >"$WORK/app/files/note.txt"
head -c 300000 /dev/urandom >"$WORK/app/files/clip.mp4"
export E2E_TEXT_FILE="$WORK/app/files/note.txt" E2E_MEDIA_FILE="$WORK/app/files/clip.mp4"

run_host "$ONDREL_E2E" "$WORK/app" --quit-after 60 || fail "host exited with $?"
page_size=$(stat -c %s "$WORK/app/www/index.html")
css_size=$(stat -c %s "$WORK/app/www/css/app.css")
# The types the machine's MIME database gives for an extension.
mime_of() { awk -F: -v glob="*.$1" '$3 == glob { print $2; exit }' /usr/share/mime/globs2; }
expect_lines \
  "E2E origin app://localhost app://localhost" \
  "E2E GET / 200 text/html no-cache $page_size start-page" \
  "E2E GET /some/route 200 text/html no-cache $page_size start-page" \
  "E2E GET /css/app.css 200 $(mime_of css) no-cache $css_size" \
  "E2E GET /missing.js 404 $(mime_of js) no-cache 0" \
  "E2E GET /_app_file_/.../note.txt 200 $(mime_of txt) no-cache 11" \
  "E2E MEDIA 200 Cache-Control null 300000" \
  "E2E GET browser-style 200" \
  "E2E navigated /index.html?tags[]=1#a#b" \
  "E2E finished"
expect_in_order \
  "E2E-PROBE holding app://localhost/_probe_hold_/slow.txt" \
  "E2E-PROBE stopped app://localhost/_probe_hold_/slow.txt"
expect_no_line_containing "navigation rejected"
expect_no_line_containing "E2E error"
