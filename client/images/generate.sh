#!/usr/bin/env bash
# Redraws the dialog pictures into images/ with the generator program and
# rewrites images.qrc.
# Usage: generate.sh <build folder>   (build the kc_image_generator target there first)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
build="${1:?build folder}"
QT_QPA_PLATFORM=offscreen "$build/bin/kc_image_generator" "$here/images"
"$here/write_qrc.sh"
