#!/usr/bin/env bash
# Makes the zip seeds with Info-ZIP, as the tests make their archives: plain, deflated, encrypted
# with the default archive password, with folders. Run from the repository's top folder.
set -euo pipefail
password=$(sed -n 's/^DefaultArchivePassword=//p' src/library/settings/Product.ini | tr -d '\r')
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
release=$(printf '[header]\r\nCreated=20/11/2012 17:45:10\r\n[chunks]\r\nVESK=1\r\nReports=1\r\n[VESK]\r\nVersion=14.20.0.3\r\nReleaseDate=21/11/2012 10:30:00\r\nVersionFile=VESK.exe\r\n0=VESK.exe\r\n[Reports]\r\nVersion=14.20.0.1\r\nUPINs=abc100-abc200\r\n')
mkdir -p "$work/src/sub"
printf '%s' "$release" >"$work/src/update.ini"
printf 'hello hello hello hello hello\n' >"$work/src/readme.txt"
printf 'nested' >"$work/src/sub/nested.txt"
(cd "$work/src" && zip -q -X -0 "$work/stored.zip" readme.txt)
(cd "$work/src" && zip -q -X -9 -r "$work/folders.zip" readme.txt sub)
(cd "$work/src" && zip -q -X -0 -P "$password" "$work/encrypted-stored.zip" readme.txt)
(cd "$work/src" && zip -q -X -9 -P "$password" "$work/encrypted-deflated.zip" readme.txt sub/nested.txt)
(cd "$work/src" && zip -q -X -9 -P "$password" "$work/update.zip" update.ini)
(cd "$work/src" && zip -q -X -9 "$work/update-plain.zip" update.ini)

# The zip kit's seeds: the first byte chooses the password (0 none, 1 the default, 2 wrong; 0x80
# adds the consistency check).
kit=fuzz/corpus/zip_kit_fuzz
{ printf '\x00'; cat "$work/stored.zip"; } >"$kit/stored"
{ printf '\x80'; cat "$work/folders.zip"; } >"$kit/folders-checked"
{ printf '\x01'; cat "$work/encrypted-stored.zip"; } >"$kit/encrypted-stored"
{ printf '\x01'; cat "$work/encrypted-deflated.zip"; } >"$kit/encrypted-deflated"
{ printf '\x02'; cat "$work/encrypted-deflated.zip"; } >"$kit/encrypted-wrong-password"
cp "$work/update.zip" fuzz/corpus/release_info_fuzz/update.zip
cp "$work/update-plain.zip" fuzz/corpus/release_info_fuzz/update-plain.zip
