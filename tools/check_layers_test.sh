#!/usr/bin/env bash
# tools/check_layers.sh on a copy of the tree: the tree as it is passes, and
# each include planted against the rule fails with a line naming it.
set -euo pipefail
src=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$src"
git ls-files -z '*CMakeLists.txt' '*.cc' '*.h' | xargs -0 cp --parents -t "$work/tree" 2>/dev/null ||
  { mkdir -p "$work/tree" && git ls-files -z '*CMakeLists.txt' '*.cc' '*.h' | xargs -0 cp --parents -t "$work/tree"; }

check() { "$src/tools/check_layers.sh" "$work/tree" > "$work/out" 2>&1; }
failed=0
if ! check; then echo "FAIL: the tree as it is breaks the rule:"; cat "$work/out"; failed=1; fi

# file to plant the include in | the include | what the report must say
cases=(
  'door/bbs/drop_file.h|door/kit/door_kit.h|door/bbs/drop_file.h: library code of door_bbs includes door/kit/door_kit.h'
  'door/attach/console_protocol.cc|door/line/fd_endpoint.h|door/attach/console_protocol.cc: library code of door_attach includes door/line/fd_endpoint.h'
  'door/bbs/system_log.cc|testing/temp_dir.h|door/bbs/system_log.cc: library code of door_bbs includes testing/temp_dir.h'
  'tallier/tallier_run.cc|layouter/editor.h|tallier/tallier_run.cc: library code of tallier_lib includes layouter/editor.h'
  'door/web/web_server.cc|door/console/console_session.h|door/web/web_server.cc: library code of door_web includes door/console/console_session.h'
  'door/web/web_server_test.cc|door/console/console_list.h|door/web/web_server_test.cc: test code of door_web includes door/console/console_list.h'
  'platform/decimal_test.cc|door/kit/door_kit.h|platform/decimal_test.cc: test code of platform includes door/kit/door_kit.h'
)
for c in "${cases[@]}"; do
  IFS='|' read -r file header expected <<< "$c"
  cp "$work/tree/$file" "$work/saved"
  printf '#include "%s"\n' "$header" >> "$work/tree/$file"
  if check; then
    echo "FAIL: $header planted in $file passes"; failed=1
  elif ! grep -qF "$expected" "$work/out"; then
    echo "FAIL: $header planted in $file: the report lacks '$expected':"; cat "$work/out"; failed=1
  fi
  cp "$work/saved" "$work/tree/$file"
done
[ $failed -eq 0 ] && echo "the layer check passes the tree and fails ${#cases[@]} planted includes"
exit $failed
