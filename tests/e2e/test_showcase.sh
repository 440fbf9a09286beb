# The showcase example runs in the real host: its page reports that the bridge is up, and
# the screenshot shows the page (its blue header), not the launch view.
source "$(dirname "$0")/lib.sh"
: "${ONDREL:?set ONDREL to the host}"
: "${ODL_SOURCE_DIR:?set ODL_SOURCE_DIR to the source tree}"

run_host "$ONDREL" "$ODL_SOURCE_DIR/examples/showcase" --screenshot "$WORK/shot.png" \
  --quit-after 20 || fail "host exited with $?"
expect_line "Showcase ready"
[ -s "$WORK/shot.png" ] || fail "no screenshot"
header=$(convert "$WORK/shot.png" -format '%[hex:p{20,10}]' info:)
case "$header" in
  1E6FD9*) ;;
  *) fail "the screenshot does not show the page's header (pixel $header)" ;;
esac
