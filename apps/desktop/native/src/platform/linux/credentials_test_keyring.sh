#!/bin/sh
# Test fixture: an unlocked Secret Service (gnome-keyring, known password) on the
# test session's private bus. Acts only inside a throwaway HOME under /tmp, so a
# developer's own keyring is never touched. A daemon the bus started on demand
# has no login keyring and would wait on an unlock prompt: it is replaced.
set -u
case "${HOME:-}" in /tmp/*) ;; *) exit 0 ;; esac
[ -n "${DBUS_SESSION_BUS_ADDRESS:-}" ] || exit 0

owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"
}
keyrings=${XDG_DATA_HOME:-$HOME/.local/share}/keyrings
if owned && [ -f "$keyrings/login.keyring" ]; then exit 0; fi

printf %s quorvane-test | gnome-keyring-daemon --replace --unlock --components=secrets >/dev/null || exit 1
i=0
while [ $i -lt 200 ]; do
  owned && exit 0
  sleep 0.05
  i=$((i + 1))
done
echo "gnome-keyring did not claim org.freedesktop.secrets" >&2
exit 1
