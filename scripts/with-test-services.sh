#!/usr/bin/env bash
# Runs a command with the services the tests need, and stops them after:
#   - a private D-Bus session with gnome-keyring (unlocked, throwaway HOME)
#   - Xvfb on a free display
#   - a test CA and a server certificate for the test domain
#   - azurite (storage emulator) over HTTPS on a free loopback port
# Usage: scripts/with-test-services.sh <command> [args...]
# With QV_KEEP_DISPLAY=1 and a DISPLAY set, the command runs on that display
# instead of a private Xvfb (by-hand runs: scripts/run-with-standins.sh).
# Exports for the tests:
#   QV_TEST_DOMAIN            quorvend.test (names below it resolve to 127.0.0.1 in tests)
#   QV_TEST_CA_FILE           PEM of the test CA
#   QV_TEST_CERT_FILE/KEY     server certificate for *.blob/*.gateway/login under the test domain, localhost, 127.0.0.1
#   QV_TEST_AZURITE_PORT      the emulator's HTTPS port (empty when azurite is not installed)
#   DISPLAY, DBUS_SESSION_BUS_ADDRESS, HOME, XDG_*_HOME, XDG_RUNTIME_DIR
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

if [ "${QV_TEST_SERVICES_INNER:-}" != 1 ]; then
  run_dir="$(mktemp -d /tmp/quorvend-test.XXXXXX)"
  export QV_TEST_RUN_DIR="$run_dir"
  # A display of the caller's keeps its X authority across the new HOME.
  keep_display=""
  if [ "${QV_KEEP_DISPLAY:-}" = 1 ] && [ -n "${DISPLAY:-}" ]; then
    keep_display=1
    export XAUTHORITY="${XAUTHORITY:-$HOME/.Xauthority}"
  fi
  export HOME="$run_dir/home" XDG_DATA_HOME="$run_dir/home/.local/share" XDG_CACHE_HOME="$run_dir/home/.cache"
  export XDG_CONFIG_HOME="$run_dir/home/.config" XDG_RUNTIME_DIR="$run_dir/runtime"
  mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_CONFIG_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  export NO_AT_BRIDGE=1 GTK_A11Y=none
  export QV_TEST_DOMAIN=quorvend.test

  # Test CA and server certificate.
  pki="$run_dir/pki"; mkdir -p "$pki"
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quorvend Test CA" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout "$pki/ca.key" -out "$pki/ca.pem" 2>/dev/null
  openssl req -newkey rsa:2048 -nodes -subj "/CN=quorvend.test" -keyout "$pki/server.key" -out "$pki/server.csr" 2>/dev/null
  printf 'subjectAltName=DNS:*.blob.quorvend.test,DNS:*.gateway.quorvend.test,DNS:login.quorvend.test,DNS:*.quorvend.test,DNS:localhost,IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' > "$pki/ext.cnf"
  openssl x509 -req -in "$pki/server.csr" -CA "$pki/ca.pem" -CAkey "$pki/ca.key" -CAcreateserial -days 2 \
    -extfile "$pki/ext.cnf" -out "$pki/server.pem" 2>/dev/null
  export QV_TEST_CA_FILE="$pki/ca.pem" QV_TEST_CERT_FILE="$pki/server.pem" QV_TEST_KEY_FILE="$pki/server.key"

  # Xvfb on a display it picks itself (it writes the number to fd 5).
  xvfb_pid=""
  if [ -z "$keep_display" ]; then
    Xvfb -displayfd 5 -screen 0 1920x1080x24 -nolisten tcp 5>"$run_dir/display" 2>"$run_dir/xvfb.log" &
    xvfb_pid=$!
    # Each service gets a minute to come up: a busy machine can take that.
    display=""
    until_time=$((SECONDS + 60))
    while [ "$SECONDS" -lt "$until_time" ]; do
      display="$(tr -d '[:space:]' < "$run_dir/display" 2>/dev/null || true)"
      [ -n "$display" ] && break
      sleep 0.1
    done
    export DISPLAY=":$display"
  fi
  export QV_TEST_SERVICES_INNER=1
  status=0
  dbus-run-session -- "$0" "$@" || status=$?
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$run_dir"
  exit "$status"
fi

# Inside the private D-Bus session.
printf 'quorvend-test' | gnome-keyring-daemon --unlock --components=secrets >"$QV_TEST_RUN_DIR/keyring.env" 2>/dev/null
keyring_pid="$(sed -n 's/^GNOME_KEYRING_PID=//p' "$QV_TEST_RUN_DIR/keyring.env")"
# The default collection exists once the unlock has finished.
until_time=$((SECONDS + 60))
while [ "$SECONDS" -lt "$until_time" ]; do
  if printf x | secret-tool store --label=probe qv-probe 1 2>/dev/null; then secret-tool clear qv-probe 1; break; fi
  sleep 0.1
done

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

azurite_pid=""
export QV_TEST_AZURITE_PORT=""
if [ -f "$root/node_modules/azurite/dist/src/blob/main.js" ]; then
  port="$(free_port)"
  QV_TEST_REDIRECT_443_TO="$port" NODE_EXTRA_CA_CERTS="$QV_TEST_CA_FILE" \
    node --require "$root/scripts/test-support/test-domain-preload.js" \
    "$root/node_modules/azurite/dist/src/blob/main.js" --blobHost 127.0.0.1 --blobPort "$port" \
    --inMemoryPersistence --disableTelemetry \
    --cert "$QV_TEST_CERT_FILE" --key "$QV_TEST_KEY_FILE" >"$QV_TEST_RUN_DIR/azurite.log" 2>&1 &
  azurite_pid=$!
  until_time=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$until_time" ]; do
    if curl -s -o /dev/null --cacert "$QV_TEST_CA_FILE" "https://127.0.0.1:$port/devstoreaccount1?comp=list"; then break; fi
    sleep 0.1
  done
  export QV_TEST_AZURITE_PORT="$port"
fi

status=0
"$@" || status=$?
[ -n "$azurite_pid" ] && { kill "$azurite_pid" 2>/dev/null || true; wait "$azurite_pid" 2>/dev/null || true; }
[ -n "$keyring_pid" ] && kill "$keyring_pid" 2>/dev/null || true
exit "$status"
