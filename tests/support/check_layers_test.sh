#!/usr/bin/env bash
# scripts/check-layers on a copy of the source tree with one planted line at a time: each line
# that breaks a rule fails the check and is named, and the tree as it is passes.
# Usage: check_layers_test.sh SOURCE_ROOT (the repository's folder)
set -euo pipefail
repo=$1
copy=$(mktemp -d)
trap 'rm -rf "$copy"' EXIT

cp -r "$repo/src" "$copy/src"
"$repo/scripts/check-layers" "$copy/src" > /dev/null

failed=0
# file to plant in | the line | what the check must say
while IFS='|' read -r file include expected; do
  cp "$repo/src/$file" "$copy/src/$file"
  printf '%s\n' "$include" >> "$copy/src/$file"
  if output=$("$repo/scripts/check-layers" "$copy/src" 2>&1); then
    echo "FAIL: $include in $file passed the check"
    failed=1
  elif [[ "$output" != *"$expected"* ]]; then
    echo "FAIL: $include in $file: expected \"$expected\", got: $output"
    failed=1
  fi
  cp "$repo/src/$file" "$copy/src/$file"
done <<'CASES'
updater/dUpdate.cpp|#include "fUpdate.h"|updater/dUpdate.cpp: includes "fUpdate.h" of ui, above engine
ui/fUpdate.cpp|#include "qlUpdtRun.h"|ui/fUpdate.cpp: includes "qlUpdtRun.h" of app, above ui
library/transfer/PartFile.cpp|#include <unistd.h>|library/transfer/PartFile.cpp: includes <unistd.h> of the operating system, outside platform
app/qlUpdt.cpp|#include <sys/stat.h>|app/qlUpdt.cpp: includes <sys/stat.h> of the operating system, outside platform
updater/dUpdateSelect.cpp|void Planted() { ShowErrorMsg("held"); }|updater/dUpdateSelect.cpp: calls ShowErrorMsg, a global message function; the engine reaches its user through its host
updater/dUpdateDownload.cpp|void Planted() { ProcessMessages(); }|updater/dUpdateDownload.cpp: calls ProcessMessages, a global message function; the engine reaches its user through its host
CASES
exit $failed
