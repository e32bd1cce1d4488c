#!/usr/bin/env bash
# Every text of the table is shown somewhere: each id of
# platform/text_keys.def is used by the code outside the table and its
# tests (an id the compiler knows but nothing shows is a dead text that a
# translator would translate for nothing). The web console's page has no
# compiler to catch a key: its web.* keys are those its scripts pass to
# konversoText('web.…' and its elements name in data-text="web.…", and
# each of those is in the table. That the shipped language files hold
# exactly the table's keys is texts_test's part.
#
#   tools/check_text_keys.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

ids=$(grep -v '^KONVERSO_TEXT([A-Za-z0-9]*, "web\.' platform/text_keys.def |
      sed -n 's/^KONVERSO_TEXT(\(k[A-Za-z0-9]*\),.*/\1/p' | sort)
[ -n "$ids" ] || { echo "no texts found in platform/text_keys.def"; exit 1; }
used=$(grep -rhoE --include='*.cc' --include='*.h' --exclude='*_test.cc' --exclude='*_fuzz.cc' \
         'Text::k[A-Za-z0-9]+' \
         platform common door layouter tallier |
       sed 's/^Text:://' | sort -u)
unused=$(comm -23 <(echo "$ids") <(echo "$used"))
if [ -n "$unused" ]; then
  echo "texts in platform/text_keys.def that no code shows:"
  echo "$unused" | sed 's/^/  /'
  exit 1
fi

page=door/web/page
table_keys=$(sed -n 's/^KONVERSO_TEXT([A-Za-z0-9]*, "\(web\.[^"]*\)".*/\1/p' platform/text_keys.def |
             sort -u)
page_keys=$( {
  grep -ohE "konversoText\([[:space:]]*['\"\`]web\.[a-z0-9_.]+" "$page"/*.js |
    sed -E "s/.*['\"\`]//"
  grep -ohE 'data-text="web\.[a-z0-9_.]+"' "$page"/*.html | sed -E 's/data-text="(.*)"/\1/'
} | sort -u)
# A key made at run time ('web.' + x) is one no check can follow.
made=$(grep -nE "konversoText\([[:space:]]*['\"\`][^'\"\`]*['\"\`][[:space:]]*\+" "$page"/*.js || true)
failed=0
if [ -n "$made" ]; then
  echo "konversoText with a key made at run time (name each key whole):"
  echo "$made" | sed 's/^/  /'
  failed=1
fi
missing=$(comm -13 <(echo "$table_keys") <(echo "$page_keys"))
if [ -n "$missing" ]; then
  echo "keys the page uses that platform/text_keys.def lacks:"
  echo "$missing" | sed 's/^/  /'
  failed=1
fi
unused=$(comm -23 <(echo "$table_keys") <(echo "$page_keys"))
if [ -n "$unused" ]; then
  echo "web.* texts in platform/text_keys.def that the page does not show:"
  echo "$unused" | sed 's/^/  /'
  failed=1
fi
exit $failed
