# Large answers beside their statements (shared payloads) in real WebKit: small and large
# answers asked in one task arrive in order with the same values (an echoed ArrayBuffer, a
# multipart part, a long text, a file read as an ArrayBuffer and compared with fetch() of the
# same file), long strings inside an answer land in their places, a payload cannot be taken
# a second time, and a same-origin or sandboxed sub-frame cannot take one that is on its way
# to the page.
source "$(dirname "$0")/lib.sh"

cp -rL "$(app_dir payloads)" "$WORK/app"
head -c 3000000 /dev/urandom >"$WORK/app/www/big.bin"

run_host "$ONDREL_E2E" "$WORK/app" --quit-after 60 || fail "host exited with $?"
expect_in_order \
  "E2E order 0,1,2,3,4" \
  "E2E values 1 true a true 7 true 2 true 3000000 true" \
  "E2E payloads 4 taken again null,null,null,null" \
  "E2E long strings true true e 1 true true 200" \
  "E2E sub-frames undefined undefined refused" \
  "E2E page takes it true"
expect_no_line_containing "E2E error"
expect_no_line_containing "did not arrive"
