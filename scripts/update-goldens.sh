#!/usr/bin/env bash
# Writes the golden screenshots of tests/data/goldens anew from the current build: only on purpose,
# after a change of the windows' look has been checked by eye. Usage: scripts/update-goldens.sh [BUILD [FILTER]]
# FILTER (a gtest filter, e.g. 'Screenshot.SettingsDialog*') writes only the goldens of those tests.
# The page editor's user's road writes its expected renderings (tests/data/render/editor-road-*.png)
# on the offscreen platform it is tested on. The font matrix of the object-level pages writes its
# pdftoppm renderings (tests/data/render/font-matrix/*.png).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/asan}
filter=${2:-}
shell_filter=${filter:-Screenshot*}
workspace_filter=${filter:-WindowScreenshot*}
road_filter=${filter:-PageEditorTest.UsersRoad*}
font_matrix_filter=${filter:-FontMatrix.*}
cmake --build "$build" --target test_app_shell test_app_workspace test_objlib_model app_data
QM_UPDATE_GOLDENS=1 QM_SCREENSHOTS=1 QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled: QT_SCALE_FACTOR=1 QT_STYLE_OVERRIDE=Fusion \
  FONTCONFIG_FILE="$PWD/tests/data/fonts/fonts.conf" ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/test_app_shell" --gtest_filter="$shell_filter"
QM_UPDATE_GOLDENS=1 QM_SCREENSHOTS=1 QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS=disabled: QT_SCALE_FACTOR=1 QT_STYLE_OVERRIDE=Fusion \
  FONTCONFIG_FILE="$PWD/tests/data/fonts/fonts.conf" ASAN_OPTIONS=detect_leaks=0 \
  xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tests/test_app_workspace" --gtest_filter="$workspace_filter"
QM_UPDATE_GOLDENS=1 QT_QPA_PLATFORM=offscreen QT_SCALE_FACTOR=1 QT_STYLE_OVERRIDE=Fusion \
  FONTCONFIG_FILE="$PWD/tests/data/fonts/fonts.conf" ASAN_OPTIONS=detect_leaks=0 \
  "$build/tests/test_app_workspace" --gtest_filter="$road_filter"
QM_UPDATE_GOLDENS=1 ASAN_OPTIONS=detect_leaks=0 "$build/tests/test_objlib_model" --gtest_filter="$font_matrix_filter"
echo "goldens written to tests/data/goldens and tests/data/render; look at them before committing"
