#!/usr/bin/env bash
# Fails when a source folder includes from a folder on its own floor or above it (a folder's own
# headers are always fine), or when anything but main.cpp and the driver's own tests includes the
# run driver. Usage: check_layers.sh <source root>
set -u
root=${1:-$(dirname "$0")/../..}
cd "$root" || exit 2

# Floor of each folder under src/, from the bottom up. ops and presentation share a floor.
declare -A floor=([platform]=0 [base]=1 [db]=2 [config]=3 [link]=4 [ops]=5 [presentation]=5
                  [driver]=6)
bad=0
while IFS= read -r hit; do
  file=${hit%%:*}
  rest=${hit#*:}
  line=${rest%%:*}
  target=$(sed -E 's/.*#include "([^/"]+)\/.*/\1/' <<<"${rest#*:}")
  [[ -n ${floor[$target]+x} ]] || continue
  case $file in
    src/*/*)
      folder=$(cut -d/ -f2 <<<"$file")
      [[ -n ${floor[$folder]+x} ]] || { echo "$file: folder $folder has no floor"; bad=1; continue; }
      [[ $folder == "$target" ]] && continue
      if (( floor[$target] >= floor[$folder] )); then
        echo "$file:$line: $folder (floor ${floor[$folder]}) includes $target (floor ${floor[$target]})"
        bad=1
      fi
      ;;
    src/main.cpp) ;;
    *)
      if [[ $target == driver ]]; then
        echo "$file:$line: only main.cpp and the driver's tests include the run driver"
        bad=1
      fi
      ;;
  esac
done < <(grep -rnE '^\s*#\s*include "[^/"]+/' src tools tests bench --include='*.h' --include='*.cpp')
if (( bad )); then
  echo "include layering: FAILED"
  exit 1
fi
echo "include layering: ok"
