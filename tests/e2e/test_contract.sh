# The web view contract (tests/contract) in real WebKit: the same test bodies that
# unit_platform runs on the simulated backend, here with the desktop backend's web view.
# Each case runs in a process of its own: after the window.open case, WebKitGTK 2.50 crashed
# in a JavaScriptCore timer of the next case in the same process (inside WebKit, not in the
# host's code), and one case's web views must not decide another's result.
source "$(dirname "$0")/lib.sh"
: "${CONTRACT_DESKTOP:?set CONTRACT_DESKTOP to the contract_desktop program}"

cases=$("$CONTRACT_DESKTOP" --gtest_list_tests | awk '/^[^ ]/ {suite=$1} /^  / {print suite $1}')
[ -n "$cases" ] || fail "the contract program lists no cases"
for name in $cases; do
  "$CONTRACT_DESKTOP" --gtest_filter="$name" >>"$LOG" 2>&1 ||
    fail "the web view contract does not hold in real WebKit: $name"
done
