#!/usr/bin/env bash
# Writes images.qrc listing every picture under images/ (prefix "/Images"),
# with the file-type icons' BMP fallback.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
{
  echo '<RCC>'
  echo '  <qresource prefix="/Images">'
  (cd "$here" && find images -type f \( -name '*.png' -o -name '*.gif' -o -name '*.bmp' \) | LC_ALL=C sort | sed 's|.*|    <file>&</file>|')
  echo '  </qresource>'
  echo '</RCC>'
} > "$here/images.qrc"
