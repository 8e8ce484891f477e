#!/usr/bin/env bash
# Checks that clang-format (Debian 12's, version 14) leaves every C++ file of the repository as
# it is, with the committed .clang-format; lists the files it would change and fails if any.
#
#   scripts/check-format.sh          check every tracked .h and .cpp file
#   scripts/check-format.sh FILE...  check the given files
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

formatter="$(command -v clang-format-14 || command -v clang-format || true)"
if [ -z "$formatter" ]; then
    echo "check-format: clang-format is not installed (scripts/install-dependencies.sh installs it)" >&2
    exit 1
fi

if [ "$#" -gt 0 ]; then
    files=("$@")
else
    mapfile -t files < <(git ls-files '*.h' '*.cpp')
fi

differing=()
for f in "${files[@]}"; do
    "$formatter" --style=file "$f" | cmp -s - "$f" || differing+=("$f")
done

if [ "${#differing[@]}" -gt 0 ]; then
    echo "clang-format would change ${#differing[@]} of ${#files[@]} files (see: $formatter --style=file FILE | diff FILE -):"
    printf '    %s\n' "${differing[@]}"
    exit 1
fi
