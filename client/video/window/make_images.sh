#!/usr/bin/env bash
# Redraws the video window's pictures into images/ with the generator program,
# assembles the loader GIFs with ffmpeg and rewrites VideoWindowImages.qrc.
# Usage: make_images.sh <build folder>   (build kc_video_image_generator there first)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?build folder}"
frames="$(mktemp -d)"
trap 'rm -rf "$frames"' EXIT
QT_QPA_PLATFORM=offscreen "$build/bin/kc_video_image_generator" "$here/images" "$frames"
for gif in loader_150x150 loader_40x40 ic_nav_call_con ic_nav_voip_connecting; do
  ffmpeg -loglevel error -y -framerate 10 -i "$frames/${gif}_%02d.png" \
    -filter_complex "split[a][b];[a]palettegen[p];[b][p]paletteuse" -loop 0 "$here/images/$gif.gif"
done
{
  echo '<RCC>'
  echo '  <qresource prefix="/Images">'
  (cd "$here" && find images -type f \( -name '*.png' -o -name '*.gif' \) | LC_ALL=C sort | sed 's|.*|    <file>&</file>|')
  echo '  </qresource>'
  echo '</RCC>'
} > "$here/VideoWindowImages.qrc"
