#!/usr/bin/env bash
# Builds de_DE.UTF-8, the locale with a decimal comma that the locale tests run under, into FOLDER
# (FOLDER/de_DE.UTF-8, for LOCPATH=FOLDER). localedef takes seconds, so CTest runs this once before
# those tests (the fixture comma_locale) instead of each test building its own. Where it cannot be
# built the folder is left empty and each test builds it itself, or says why it cannot.
# Usage: make_comma_locale.sh FOLDER
set -u
folder=$1
rm -rf "$folder"
mkdir -p "$folder"
if ! localedef -i de_DE -f UTF-8 "$folder/de_DE.UTF-8" >"$folder/localedef.log" 2>&1; then
  echo "localedef cannot build de_DE.UTF-8 here: $(tail -n 1 "$folder/localedef.log")"
  rm -rf "${folder:?}/de_DE.UTF-8"
fi
exit 0
