#!/usr/bin/env bash
# Every text of the table is shown somewhere: each id of
# platform/text_keys.def is used by the code outside the table and its
# tests (an id the compiler knows but nothing shows is a dead text that a
# translator would translate for nothing). That the shipped language files
# hold exactly the table's keys is texts_test's part.
#
#   tools/check_text_keys.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

ids=$(sed -n 's/^KONVERSO_TEXT(\(k[A-Za-z0-9]*\),.*/\1/p' platform/text_keys.def | sort)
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
