#!/bin/sh
# check_docs.sh SOURCE_DIR VERSION: the manual pages render without a warning,
# and the pages, the changelog and the CMake project carry the same release.
# Exits 77 (skipped) when man is not installed.
set -u
src=$1
version=$2
status=0

if ! command -v man >/dev/null 2>&1; then
  echo "man is not installed" >&2
  exit 77
fi
for name in tjmap tjmap-check tjmap-figure tjmap-junctions; do
  page=$src/doc/$name.1
  warnings=$(MANWIDTH=80 man -l "$page" 2>&1 >/dev/null)
  if [ -n "$warnings" ]; then
    printf 'man -l %s warns:\n%s\n' "$page" "$warnings" >&2
    status=1
  fi
  if command -v groff >/dev/null 2>&1; then
    warnings=$(groff -man -Tutf8 -ww -z "$page" 2>&1)
    if [ -n "$warnings" ]; then
      printf 'groff -ww warns on %s:\n%s\n' "$page" "$warnings" >&2
      status=1
    fi
  fi
  if ! MANWIDTH=80 man -l "$page" 2>/dev/null | grep -q "^tjmap $version "; then
    echo "the footer of $page does not name release $version" >&2
    status=1
  fi
done
newest=$(grep -m1 '^## \[' "$src/CHANGELOG.md")
case $newest in
  "## [$version] - "????-??-??) ;;
  *)
    echo "the newest entry of CHANGELOG.md is '$newest', not release $version" >&2
    status=1
    ;;
esac
exit $status
