#!/bin/sh
# Fails when a test of the build tree has none of the kind labels, so that every
# test is picked by `ctest -L <kind>` (see quillon_gtest).
#   check_test_kinds.sh CTEST BUILD_DIR KIND...
set -eu
ctest=$1
build=$2
shift 2
kinds=$(printf '%s|' "$@")
listing=$("$ctest" --test-dir "$build" -N -LE "^(${kinds%|})\$")
case "$listing" in
  *"Total Tests: 0"*) exit 0 ;;
esac
printf '%s\n' "$listing" >&2
echo "these tests have no kind label ($*): give them KIND in quillon_gtest or quillon_command_test" >&2
exit 1
