#!/usr/bin/env bash
# Runs a Windows program under wine64 in a private prefix, without a display, so that
# tests neither touch the user's own Wine set-up nor open windows.
set -euo pipefail
export WINEPREFIX="${ZENTROVA_WINEPREFIX:-${TMPDIR:-/tmp}/zentrova-wine-$(id -u)}"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
wine=$(command -v wine64 || echo /usr/lib/wine/wine64)
if [[ ! -f "$WINEPREFIX/system.reg" ]]; then
  mkdir -p "$WINEPREFIX"
  "$wine" wineboot --init >/dev/null 2>&1 || true
fi
exec "$wine" "$@"
