# Files through the bridge in real WebKit: write, read back as text and as bytes, list,
# copy, move and remove in the persistent file system, then download from a loopback
# server into it (and a 404 that leaves nothing behind).
source "$(dirname "$0")/lib.sh"
: "${E2E_FILE_SERVER:?set E2E_FILE_SERVER to the loopback file server (e2e_file_server)}"

# 300 000 bytes whose sum the page reports back.
mkdir -p "$WORK/served"
head -c 300000 /dev/urandom >"$WORK/served/payload.bin"
payload_sum=$(od -An -v -tu1 "$WORK/served/payload.bin" | tr -s ' ' '\n' | awk '{ s += $1 } END { print s }')

start_loopback_server "$E2E_FILE_SERVER" "$WORK/served"

run_host "$ONDREL_E2E" "$(app_dir files)" --quit-after 60 || fail "host exited with $?"
expect_in_order \
  "E2E filesystem persistent / true" \
  "E2E created /work/ /work/notes.txt" \
  "E2E wrote 12" \
  "E2E wrote at 6 7" \
  "E2E text café Ondrel!" \
  "E2E wrote bytes 1000" \
  "E2E bytes true 1000 126516 126516" \
  "E2E slice 70,77,84,91" \
  "E2E list data.bin,notes.txt" \
  "E2E copied /archive/copy.txt café Ondrel!" \
  "E2E moved /archive/moved.bin 126516" \
  "E2E list work notes.txt" \
  "E2E list archive copy.txt,moved.bin" \
  "E2E removed, read fails with 1" \
  "E2E list root NoCloud/,work/" \
  "E2E downloaded true /downloads/payload.bin progress true" \
  "E2E payload 300000 $payload_sum" \
  "E2E missing download 1 404" \
  "E2E list downloads payload.bin" \
  "E2E finished"
expect_no_line_containing "E2E error"
# The files really are in the application's data folder.
persistent=$(find "$WORK/data" -type d -name work | head -n1)
[ -n "$persistent" ] || fail "no work folder under the data folder"
cmp -s "$WORK/served/payload.bin" "$(dirname "$persistent")/downloads/payload.bin" ||
  fail "the downloaded file differs from the served one"
