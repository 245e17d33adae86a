#!/usr/bin/env bash
# tools/check-doc-links on tests/doc_links, a page with a link of every kind:
# it must name exactly the four that do not resolve and exit 1. Skipped
# (exit 77) where python3 is missing.
#   tests/doc_links_test.sh CHECKER FIXTURE
set -uo pipefail
command -v python3 >/dev/null || { echo "skipped: python3 is not installed"; exit 77; }
output=$("$1" "$2")
status=$?
expected='README.md:15: docs/missing.md: no such file
README.md:16: docs/missing.png: no such file
README.md:17: docs/page.md#no-such-heading: no such heading in docs/page.md
README.md:18: docs/picture.txt#top: an anchor into a file that is not a page'
[ "$status" -eq 1 ] || { echo "exit status $status, expected 1"; exit 1; }
[ "$output" = "$expected" ] || { printf 'found:\n%s\nexpected:\n%s\n' "$output" "$expected"; exit 1; }
