#!/usr/bin/env bash
# Installs what is missing, builds, starts the embedded local service and runs
# KelmoraConference against it. The program runs with its own HOME under
# build/run-home, so the local demo never touches the user's own settings.
# Demo sign-in: KC_DEMO_EMAIL / KC_DEMO_PASSWORD (defaults below). The
# program's and the service's output go to files under build/run-home, so the
# sign-in line stays the last thing on the terminal.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/deps.sh"
"$root/scripts/build.sh" "$root/build"

service=$root/build/testing-bin/local-service
program=$root/build/bin/KelmoraConference
for f in "$service" "$program"; do
  if [ ! -x "$f" ]; then
    echo "run: $f was not built" >&2
    exit 1
  fi
done

home=$root/build/run-home
mkdir -p "$home"
export HOME=$home
export XDG_DATA_HOME=$home/.local/share
export XDG_STATE_HOME=$home/.local/state
export XDG_CONFIG_HOME=$home/.config
export XDG_CACHE_HOME=$home/.cache
# Its own runtime folder: the demo neither finds nor answers a KelmoraConference
# the user runs outside it (one program per user and runtime folder).
export XDG_RUNTIME_DIR=$home/runtime
mkdir -p "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
service_log=$home/local-service.log
program_log=$home/KelmoraConference.out
email=${KC_DEMO_EMAIL:-demo@kelmora.example}
password=${KC_DEMO_PASSWORD:-Demo-Meeting-1}

ready=$home/local-service.ready
rm -f "$ready"
"$service" --state-dir "$home/local-service" \
  --config-out "$XDG_DATA_HOME/KelmoraConference/KelmoraConferenceConfig.xml" \
  --ca-out "$home/local-service/ca.pem" \
  --email "$email" --password "$password" --ready-file "$ready" >"$service_log" 2>&1 &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  [ -f "$ready" ] && break
  kill -0 "$service_pid" 2>/dev/null || { echo "run: the local service did not start" >&2; exit 1; }
  sleep 0.1
done
[ -f "$ready" ] || { echo "run: the local service did not get ready (see $service_log)" >&2; exit 1; }

# The program trusts the CA bundle of its resource folder: give it a copy of the
# bundle's resources whose "cacert.pem" holds the local service's CA.
resources=$home/resources
rm -rf "$resources"
cp -r "$root/build/share/KelmoraConference" "$resources"
cp "$home/local-service/ca.pem" "$resources/cacert.pem"
export KC_RESOURCE_DIR=$resources
# Without sound devices, computer audio runs on the program's own synthetic
# sound card (a tone as the microphone).
if [ ! -d /dev/snd ]; then
  export KC_SYNTHETIC_SOUND_CARD=1
  echo "No sound devices: computer audio uses a synthetic microphone and speaker."
fi
if ! compgen -G "/dev/video*" >/dev/null; then
  export KC_SYNTHETIC_CAMERA=1
  echo "No camera: video uses a synthetic camera."
fi

echo "Local service running on 127.0.0.1 (its output: $service_log)"
echo "Program output (engine and framework lines): $program_log"
if [ -n "${DISPLAY:-}" ]; then
  echo "Starting KelmoraConference on $DISPLAY. Quit it (or press Ctrl+C here) to stop the demo."
  echo "Sign in as $email with password $password"
  "$program" "$@" >"$program_log" 2>&1
else
  echo "No display (DISPLAY is not set): KelmoraConference runs under Xvfb, a virtual"
  echo "screen nobody sees. Run this command from a desktop session to use the window."
  echo "Press Ctrl+C here to stop the program, Xvfb and the local service."
  echo "Sign in as $email with password $password"
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@" >"$program_log" 2>&1
fi
