# A round trip through the bridge: values, bytes both ways, multipart answers, a kept
# callback answered four times, a burst of commands in one task, a failure answer, and a
# command for an unknown service.
source "$(dirname "$0")/lib.sh"

run_host "$ONDREL_E2E" "$(app_dir bridge)" --quit-after 60 || fail "host exited with $?"
expect_in_order \
  "E2E deviceready" \
  'E2E echo string "héllo \"q\" \\ \n"' \
  'E2E echo object {"a":[1,true,null,{"b":2.5}]}' \
  "Probe received 256 bytes, sum 32640" \
  "E2E echo bytes true 256 32640" \
  "E2E multipart 3 a true:1,2,3 7" \
  "E2E stream tick 1" "E2E stream tick 2" "E2E stream tick 3" "E2E stream done" \
  "E2E callbacks left 0" \
  "E2E burst 100 in order true" \
  "E2E big bytes 100001 true" \
  "E2E fail nope" \
  "ERROR: Plugin 'NoSuchService' not found, or is not a ODLPlugin. Check your plugin mapping in config.xml." \
  "E2E finished"
expect_line 'FAILED pluginJSON = ["NoSuchService'"$(grep -o 'NoSuchService[0-9]\+' "$LOG" | head -n1 | sed 's/NoSuchService//')"'","NoSuchService","go",[]]'
expect_no_line_containing "E2E error"
