#!/bin/sh
# Fails unless the library's dynamic symbol table defines exactly the exports
# listed in the expected file (demangled, with their nm type letter).
set -eu
library=$1
expected=$2
actual=$(nm -D --defined-only -C "$library" | cut -d' ' -f2- | sort -u)
if ! printf '%s\n' "$actual" | diff -u "$expected" -; then
  echo "exports of $library differ from $expected (- expected, + actual)" >&2
  exit 1
fi
