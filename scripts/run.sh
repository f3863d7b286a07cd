#!/usr/bin/env bash
# Installs what is missing, builds, starts the embedded local service and runs
# KelmoraConference against it. The program runs with its own HOME under
# build/run-home, so the local demo never touches the user's own settings.
# Demo sign-in: KC_DEMO_EMAIL / KC_DEMO_PASSWORD (defaults below).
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
email=${KC_DEMO_EMAIL:-demo@kelmora.example}
password=${KC_DEMO_PASSWORD:-Demo-Meeting-1}

ready=$home/local-service.ready
rm -f "$ready"
"$service" --state-dir "$home/local-service" \
  --config-out "$XDG_DATA_HOME/KelmoraConference/KelmoraConferenceConfig.xml" \
  --ca-out "$home/local-service/ca.pem" \
  --email "$email" --password "$password" --ready-file "$ready" &
service_pid=$!
trap 'kill "$service_pid" 2>/dev/null || true; wait "$service_pid" 2>/dev/null || true' EXIT

for _ in $(seq 1 100); do
  [ -f "$ready" ] && break
  kill -0 "$service_pid" 2>/dev/null || { echo "run: the local service did not start" >&2; exit 1; }
  sleep 0.1
done
[ -f "$ready" ] || { echo "run: the local service did not get ready" >&2; exit 1; }
echo "Local service running. Sign in as $email with password $password"

# The program trusts the CA bundle of its resource folder: give it a copy of the
# bundle's resources whose "cacert.pem" holds the local service's CA.
resources=$home/resources
rm -rf "$resources"
cp -r "$root/build/share/KelmoraConference" "$resources"
cp "$home/local-service/ca.pem" "$resources/cacert.pem"
export KC_RESOURCE_DIR=$resources

if [ -n "${DISPLAY:-}" ]; then
  "$program" "$@"
else
  xvfb-run -a -s "-screen 0 1920x1080x24" "$program" "$@"
fi
