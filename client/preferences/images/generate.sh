#!/usr/bin/env bash
# Redraws the preferences window's pictures into images/ and rewrites
# ../preferences.qrc. Usage: generate.sh <build folder>
# (build the kc_preferences_image_generator target there first)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?build folder}"
QT_QPA_PLATFORM=offscreen "$build/bin/kc_preferences_image_generator" "$here/images"
{
  echo '<RCC>'
  echo '  <qresource prefix="/Images">'
  (cd "$here/images" && find . -type f -name '*.png' | sed 's|^\./||' | LC_ALL=C sort | sed 's|.*|    <file alias="images/&">images/images/&</file>|')
  echo '  </qresource>'
  echo '</RCC>'
} > "$here/../preferences.qrc"
