# The web view contract (tests/contract) in real WebKit: the same test bodies that
# unit_platform runs on the simulated backend, here with the desktop backend's web view.
source "$(dirname "$0")/lib.sh"
: "${CONTRACT_DESKTOP:?set CONTRACT_DESKTOP to the contract_desktop program}"

"$CONTRACT_DESKTOP" >>"$LOG" 2>&1 || fail "the web view contract does not hold in real WebKit"
