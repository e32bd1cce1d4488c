#!/usr/bin/env bash
# The layer rule, checked: a folder's C++ files include headers only from
# their own folder and from the layers its CMakeLists.txt names (and what
# those name in turn). A library's sources, and the headers they include,
# may reach DEPS; tests, fuzz targets, benchmarks and test doubles also
# TEST_DEPS; a program's main also what target_link_libraries gives it.
# Prints each include that breaks the rule and exits 1 when there is one.
#
#   tools/check_layers.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

# The tree's files matching the patterns (git's list, or find's outside git).
tree_files() {
  if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files "$@"
  else
    local p args=(-false)
    for p in "$@"; do args+=(-o -path "./$p"); done
    find . -path './build*' -prune -o \( "${args[@]}" \) -print | sed 's|^\./||'
  fi
}

declare -A layer_of     # folder -> layer name
declare -A folder_of    # layer name -> folder
declare -A deps         # layer name -> its DEPS
declare -A test_deps    # layer name -> its TEST_DEPS and the names its tests link
declare -A main_deps    # layer name -> what its programs link
declare -A testing_src  # folder/file.cc -> 1 for TESTING sources

# The CMake calls of a file as lines "command arg arg ...", comments dropped.
cmake_calls() {
  sed 's/#.*//' "$1" | tr '\n' ' ' | sed 's/)/)\n/g' |
    sed -n 's/^ *\([a-z_]*\)(\(.*\)) *$/\1 \2/p'
}

for cm in $(tree_files '*CMakeLists.txt'); do
  folder=$(dirname "$cm")
  [ "$folder" = . ] && continue
  name=""
  while read -r cmd args; do
    [ "$cmd" = konverso_layer ] || continue
    # shellcheck disable=SC2086
    set -- $args
    name=$1; shift
    layer_of[$folder]=$name
    folder_of[$name]=$folder
    mode=""
    for a in "$@"; do
      case $a in
        DEPS | TEST_DEPS | TESTING) mode=$a ;;
        *) case $mode in
             DEPS) deps[$name]+=" $a" ;;
             TEST_DEPS) test_deps[$name]+=" $a" ;;
             TESTING) testing_src[$folder/$a]=1 ;;
           esac ;;
      esac
    done
  done < <(cmake_calls "$cm")
  [ -n "$name" ] || { name=$folder; layer_of[$folder]=$name; folder_of[$name]=$folder; }
  # Programs and test binaries of the folder that link more.
  while read -r cmd target args; do
    [ "$cmd" = target_link_libraries ] || continue
    for a in $args; do
      case $a in PRIVATE | PUBLIC | INTERFACE) continue ;; esac
      case $target in
        *_tests | *_bench | *_fuzz) test_deps[$name]+=" $a" ;;
        *) main_deps[$name]+=" $a" ;;
      esac
    done
  done < <(cmake_calls "$cm")
done

# Every layer a list of names reaches, themselves included.
reach() {
  local todo=("$@") seen=" " n
  while [ ${#todo[@]} -gt 0 ]; do
    n=${todo[0]}
    todo=("${todo[@]:1}")
    # A layer's test doubles (name_testing) are that layer's.
    [ -n "${folder_of[$n]:-}" ] || n=${n%_testing}
    [ -n "${folder_of[$n]:-}" ] || continue
    case $seen in *" $n "*) continue ;; esac
    seen+="$n "
    # shellcheck disable=SC2206
    todo+=(${deps[$n]:-})
  done
  echo "$seen"
}

# Every file's project includes, read once: file -> "header header ...".
all_files=$(tree_files '*.cc' '*.h')
declare -A included
while IFS=: read -r f h; do
  included[$f]+=" $h"
done < <(echo "$all_files" | xargs sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p;T;F' |
         paste -d: - - | awk -F: '{print $2 ":" $1}')

failed=0
for folder in "${!layer_of[@]}"; do
  name=${layer_of[$folder]}
  files=$(echo "$all_files" | grep -E "^$folder/[^/]+$" || true)
  [ -n "$files" ] || continue
  # Library code: the folder's sources but tests, fuzz targets, benchmarks,
  # mains and test doubles, and the folder's headers they include, however
  # deep. A folder with no library sources is all library (header only).
  declare -A lib=()
  for f in $files; do
    case $f in
      *_test.cc | *_fuzz.cc | *_bench.cc | *_main.cc) ;;
      *.cc) [ -n "${testing_src[$f]:-}" ] || lib[$f]=1 ;;
    esac
  done
  if [ ${#lib[@]} -eq 0 ]; then
    for f in $files; do case $f in *.h) lib[$f]=1 ;; esac; done
  fi
  grown=1
  while [ $grown -eq 1 ]; do
    grown=0
    for f in "${!lib[@]}"; do
      for h in ${included[$f]:-}; do
        if [ "${h%/*}" = "$folder" ] && [ -z "${lib[$h]:-}" ] && [ -f "$h" ]; then
          lib[$h]=1; grown=1
        fi
      done
    done
  done
  # shellcheck disable=SC2086
  lib_reach=$(reach $name ${deps[$name]:-})
  # shellcheck disable=SC2086
  test_reach=$(reach $name ${deps[$name]:-} ${test_deps[$name]:-} ${main_deps[$name]:-})
  # shellcheck disable=SC2086
  main_reach=$(reach $name ${deps[$name]:-} ${main_deps[$name]:-})
  for f in $files; do
    if [ -n "${lib[$f]:-}" ]; then allowed=$lib_reach; kind="library code"
    else
      case $f in
        *_main.cc) allowed=$main_reach; kind="a program's main" ;;
        *) allowed=$test_reach; kind="test code" ;;
      esac
    fi
    for h in ${included[$f]:-}; do
      target=${layer_of[${h%/*}]:-}
      [ -n "$target" ] || continue
      case $allowed in *" $target "*) continue ;; esac
      echo "$f: $kind of $name includes $h, but $name does not depend on $target"
      failed=1
    done
  done
  unset lib
done
exit $failed
