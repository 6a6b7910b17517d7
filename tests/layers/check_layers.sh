#!/usr/bin/env bash
# Fails when a source folder includes from a folder on its own floor or above it (a folder's own
# headers are always fine), or when anything but main.cpp and the driver's own tests includes the
# run driver. The fleet runner sits beside the driver but reads only the floors it needs to find
# the installation (platform, base, db, config): it starts the program, never calls into it.
# Usage: check_layers.sh <source root>
set -u
root=${1:-$(dirname "$0")/../..}
cd "$root" || exit 2

# Floor of each folder under src/, from the bottom up. ops and presentation share a floor.
declare -A floor=([platform]=0 [base]=1 [db]=2 [config]=3 [link]=4 [ops]=5 [presentation]=5
                  [driver]=6 [fleet]=6)
# Folders that may use only the folders named here, whatever their floor.
declare -A only=([fleet]="platform base db config")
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
      if [[ -n ${only[$folder]+x} ]] && [[ " ${only[$folder]} " != *" $target "* ]]; then
        echo "$file:$line: $folder uses only ${only[$folder]// /, }, not $target"
        bad=1
        continue
      fi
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
# The same for what the fleet runner links.
for folder in "${!only[@]}"; do
  allowed=" kestrov_${only[$folder]// / kestrov_} kestrov_config_file kestrov_${folder} "
  while IFS= read -r library; do
    [[ $allowed == *" $library "* ]] && continue
    echo "src/$folder/CMakeLists.txt: $folder links $library; it may link only ${only[$folder]// /, }"
    bad=1
  # Each target_link_libraries call from its name to its closing parenthesis, on one line or many.
  done < <(grep -ohE 'kestrov_[a-z_]+' <(awk '/target_link_libraries/ {on = 1} on {print} on && /\)/ {on = 0}' \
             "src/$folder/CMakeLists.txt") | sort -u)
done
if (( bad )); then
  echo "include layering: FAILED"
  exit 1
fi
echo "include layering: ok"
