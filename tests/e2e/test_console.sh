# The page's console in the terminal: console.log/info/warn/error/debug (every argument,
# with the first one's format specifiers), an uncaught exception and an unhandled rejection
# reach stderr as "console.LEVEL: text (source:line)", and a page cannot start a line of its
# own there. --quiet-console leaves them out. A normal run shows none of the host's
# informational lines; --verbose shows them.
source "$(dirname "$0")/lib.sh"

app="$(app_dir console)"
at='\(app://localhost/index\.html:[0-9]+\)'
expect_console() { grep -Eq -- "^$1$" "$LOG" || fail "missing console line: $1"; }

run_host "$ONDREL_E2E" "$app" --quit-after 60 || fail "the host exited with $?"
expect_line "E2E console done"
expect_console "console\.log: a log line $at"
expect_console "console\.info: an info line $at"
expect_console "console\.warn: a warning $at"
expect_console "console\.error: an error $at"
expect_console "console\.debug: a debug line $at"
expect_console "console\.log: total 3 \{\"a\":\[1,\"b\"\]\} null Error: why $at"
expect_console "console\.warn: cart has 2 items and more $at"
expect_console "console\.error: ReferenceError: Can't find variable: undefinedFunction $at"
# WebKit names no source for a rejection nobody handled.
expect_console "console\.error: Unhandled Promise Rejection: Error: nobody listens( $at)?"
# The page's line break is escaped: the text stays on the console line.
expect_console "console\.log: one\\\\nUsing WKWebView $at"
! has_line "Using WKWebView" || fail "the page started a line of the host's own"
# Nothing the host merely defaults or tried early is shown without --verbose.
expect_no_line_containing "exception nativeEvalAndFetch"
expect_no_line_containing "is not defined and will default to"
expect_no_line_containing "Invalid \"MediaTypesRequiringUserActionForPlayback\""

: >"$LOG"
run_host "$ONDREL_E2E" "$app" --quit-after 60 --quiet-console --verbose ||
  fail "the host exited with $?"
expect_line "E2E console done"
expect_no_line_containing "console."
expect_line "Using WKWebView"
grep -q 'is not defined and will default to' "$LOG" || fail "--verbose shows no informational lines"
