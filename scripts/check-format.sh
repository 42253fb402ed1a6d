#!/usr/bin/env bash
# Fails, naming the files, when a C++ source differs from what clang-format writes with the
# project's .clang-format. Run from anywhere; fix with: clang-format -i FILE...
set -euo pipefail
cd "$(dirname "$0")/.."
command -v clang-format > /dev/null || "$PWD/scripts/install-deps.sh" clang-format
unformatted=()
while IFS= read -r -d '' file; do
  clang-format --style=file "$file" | cmp -s - "$file" || unformatted+=("$file")
done < <(git ls-files -z '*.cpp' '*.h')
if [ ${#unformatted[@]} -gt 0 ]; then
  echo "Not formatted as clang-format writes them (clang-format -i FILE...):" >&2
  printf '  %s\n' "${unformatted[@]}" >&2
  exit 1
fi
