# What a new user reads when something is missing: no display, no config.xml, a wrong
# option (one line and where to look, not the whole usage), `run --help` naming every option
# `run` takes, and `--version`.
source "$(dirname "$0")/lib.sh"

"$ONDREL" --version | grep -Eqx 'ondrel [0-9]+\.[0-9]+\.[0-9]+' || fail "--version"

"$ONDREL" create "$WORK/app" --id org.example.messages >/dev/null || fail "create failed"

# expect_refusal STATUS PATTERN COMMAND...: the command fails with STATUS and its stderr
# matches PATTERN (an extended regular expression).
expect_refusal() {
  local want=$1 pattern=$2 status=0
  shift 2
  "$@" >/dev/null 2>"$WORK/err" || status=$?
  [ $status -eq "$want" ] || fail "$* exited with $status: $(cat "$WORK/err")"
  grep -Eq -- "$pattern" "$WORK/err" || fail "$*: $(cat "$WORK/err")"
}

expect_refusal 1 'cannot open a display .*Xvfb.*scripts/run' \
  env -u DISPLAY -u WAYLAND_DISPLAY "$ONDREL" run "$WORK/app" --data-dir "$WORK/data"
mkdir -p "$WORK/empty"
expect_refusal 2 "$WORK/empty/config.xml does not exist.*ondrel create" \
  "$ONDREL" run "$WORK/empty" --data-dir "$WORK/data"
expect_refusal 2 "is not a folder; \`ondrel create $WORK/absent\`" \
  "$ONDREL" run "$WORK/absent" --data-dir "$WORK/data"

# A usage error is one line and a pointer to --help.
for command in run check create bundle push install; do
  expect_refusal 2 "^ondrel $command: unknown option --bogus" "$ONDREL" $command --bogus
  [ "$(wc -l <"$WORK/err")" -eq 2 ] || fail "$command --bogus printed: $(cat "$WORK/err")"
  grep -Fxq "Run \`ondrel $command --help\` for its usage." "$WORK/err" ||
    fail "$command --bogus gives no hint: $(cat "$WORK/err")"
done
expect_refusal 2 '^ondrel: unknown command "frobnicate"$' "$ONDREL" frobnicate

"$ONDREL" run --help >"$WORK/help"
for option in --data-dir --screenshot --quit-after --open-url --answers --device --watch \
  --automation --quiet-console --verbose; do
  grep -q -- "^  $option" "$WORK/help" || fail "run --help does not list $option"
done
