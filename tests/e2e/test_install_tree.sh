# `cmake --install` puts real files everywhere: the examples' page scripts come from the
# host, so nothing in the installed tree links back into the source tree.
source "$(dirname "$0")/lib.sh"

cmake --install "$ODL_BUILD_DIR" --prefix "$WORK/prefix" >"$WORK/cmake-install.out" ||
  fail "cmake --install: $(cat "$WORK/cmake-install.out")"
[ -x "$WORK/prefix/bin/ondrel" ] || fail "cmake --install wrote no ondrel"
[ -f "$WORK/prefix/share/ondrel/examples/showcase/www/index.html" ] ||
  fail "cmake --install wrote no examples"
links=$(find "$WORK/prefix" -type l)
[ -z "$links" ] || fail "the installed tree holds links: $links"
