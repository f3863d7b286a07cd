#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test. The engine's tests run a
# second time under ThreadSanitizer, the fuzzers for a short time; the full
# suite runs last so its summary closes the output.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)
"$root/scripts/deps.sh"

export QTWEBENGINE_CHROMIUM_FLAGS="--disable-background-networking --disable-component-update --disable-sync"
export QTWEBENGINE_DISABLE_SANDBOX=$([ "$(id -u)" -eq 0 ] && echo 1 || echo 0)

# ThreadSanitizer build of the engine and its tests only.
tsan=$root/build-tsan
cmake -S "$root" -B "$tsan" -G Ninja -DKC_SANITIZE_THREAD=ON >/dev/null
cmake --build "$tsan" -j "$jobs" --target kc_engine_tests
echo "== engine tests under ThreadSanitizer"
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  ctest --test-dir "$tsan" -L engine -j "$jobs" --output-on-failure

# libFuzzer targets (clang).
fuzz=$root/build-fuzz
cmake -S "$root" -B "$fuzz" -G Ninja -DKC_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$fuzz" -j "$jobs" --target kc_fuzzers
if ctest --test-dir "$fuzz" -N -L fuzz | grep -q 'Test *#'; then
  echo "== fuzzers"
  ctest --test-dir "$fuzz" -L fuzz -j "$jobs" --output-on-failure
fi

# Everything, under one X server: Qt tests run offscreen unless they need X11.
"$root/scripts/build.sh" "$root/build"
echo "== all tests"
xvfb-run -a -s "-screen 0 1920x1080x24" \
  ctest --test-dir "$root/build" -j "$jobs" --output-on-failure
