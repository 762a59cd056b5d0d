#!/bin/bash
# Runs atspi_results.py against the program PROGRAM on a virtual display of its own, with a
# session bus and the accessibility bus, as a screen reader meets the window. Skips (77)
# where the tools of install-deps.sh's gui list are missing.
set -u
program=$1
here=$(dirname "$0")
python=/usr/bin/python3
for tool in Xvfb xdotool dbus-run-session; do
  command -v "$tool" >/dev/null || { echo "skipped: $tool is not installed"; exit 77; }
done
launcher=
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [[ -x $candidate ]] && launcher=$candidate
done
[[ -n $launcher ]] || { echo "skipped: at-spi-bus-launcher is not installed"; exit 77; }
"$python" -c 'import pyatspi' 2>/dev/null || { echo "skipped: python3-pyatspi is not installed"; exit 77; }

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 50); do
  [[ -s $work/display ]] && break
  sleep 0.1
done
[[ -s $work/display ]] || { echo "Xvfb did not start"; cat "$work/xvfb.log"; exit 1; }
export DISPLAY=:$(head -n1 "$work/display")
mkdir -m 700 "$work/runtime" "$work/files"
printf 'a\n' >"$work/files/a.txt"
printf 'b\r\n' >"$work/files/b.txt"
export XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/config QT_QPA_PLATFORM=xcb
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
dbus-run-session -- bash -c '
  "$1" --launch-immediately >/dev/null 2>&1 &
  sleep 1
  "$2" "$3/files/a.txt" "$3/files/b.txt" >"$3/program.log" 2>&1 &
  program_pid=$!
  timeout 60 "$4" "$5"
  status=$?
  kill "$program_pid" 2>/dev/null
  exit $status
' atspi "$launcher" "$program" "$work" "$python" "$here/atspi_results.py" 2>"$work/bus.log"
status=$?
[[ $status -eq 0 ]] || { cat "$work/program.log"; grep -v '^dbus-daemon' "$work/bus.log" | tail -20; }
exit $status
