#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The engine's tests run a
# second time under ThreadSanitizer, the whole suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, the fuzzers for a short time; the full suite runs
# last so its summary closes the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/deps.sh"

# On CI each stage's build folder goes once its tests pass: the four trees
# together need more disk than a small runner has.
drop_on_ci() { if [ -n "${CI:-}" ]; then rm -rf "$1"; fi; }
df -h "$root" | tail -1 | awk '{print "== disk: " $4 " free"}'

export QTWEBENGINE_CHROMIUM_FLAGS="--disable-background-networking --disable-component-update --disable-sync"
export QTWEBENGINE_DISABLE_SANDBOX=$([ "$(id -u)" -eq 0 ] && echo 1 || echo 0)

# ThreadSanitizer build of the engine and its tests only.
tsan=$root/build-tsan
cmake -S "$root" -B "$tsan" -G Ninja -DKC_SANITIZE_THREAD=ON >/dev/null
cmake --build "$tsan" -j "$jobs" --target kc_engine_tests
echo "== engine tests under ThreadSanitizer"
# Under Xvfb too: the screen capturer's tests draw real X11 windows.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$tsan" -L engine -j "$jobs" --output-on-failure
drop_on_ci "$tsan"

# libFuzzer targets (clang).
fuzz=$root/build-fuzz
cmake -S "$root" -B "$fuzz" -G Ninja -DKC_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$fuzz" -j "$jobs" --target kc_fuzzers
# grep reads the whole listing: with -q it could stop early and, under
# pipefail, ctest's broken pipe would skip the fuzzers.
if ctest --test-dir "$fuzz" -N -L fuzz | grep 'Test *#' >/dev/null; then
  echo "== fuzzers"
  ctest --test-dir "$fuzz" -L fuzz -j "$jobs" --output-on-failure
fi
drop_on_ci "$fuzz"

# Everything again with AddressSanitizer and UndefinedBehaviorSanitizer; the
# whole suite runs in it but the web-view test: QtWebEngine runs its browser
# inside the test process, and under the sanitizers on a loaded machine its
# own start-up once hung past the test's time limit, before the test's first
# bounded wait (alone it passes in 10 s). The normal stage runs it.
# Leak checking stays off: Qt, fontconfig and the GL stack keep their caches
# to the end of the process, and libcurl's and OpenSSL's process-wide state
# stays behind when a test unloads the engine; LeakSanitizer reports that in
# 26 of the 43 tests, none of it a leak of ours.
asan_left_out="kc_dialogs_webview_test"
"$root/scripts/build.sh" "$root/build-asan" -DKC_SANITIZE_ADDRESS=ON
echo "== all tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS="detect_leaks=0:detect_stack_use_after_return=1:check_initialization_order=1" \
UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
  xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$root/build-asan" -j "$jobs" --output-on-failure -E "^($asan_left_out)\$"
drop_on_ci "$root/build-asan"

# Everything, under one X server: Qt tests run offscreen unless they need X11.
"$root/scripts/build.sh" "$root/build"
echo "== all tests"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$root/build" -j "$jobs" --output-on-failure
