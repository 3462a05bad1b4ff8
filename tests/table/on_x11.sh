#!/usr/bin/env bash
# The practice table on a real X server (run under xvfb-run): live mode finds
# its window by the class NativeWindowClass, the client area has the size the
# point file was made for, and a click sent through the X server at the
# shipped point file's confirm button reaches the table.
# Usage: on_x11.sh VARDANE_TABLE POINT_FILE
set -euo pipefail
table=$1 points=$2
# The confirm button: the action point (kind 0) of event 9, after the 32-byte header.
read -r confirm_x confirm_y < <(/usr/bin/python3 -I - "$points" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()[32:]
for at in range(0, len(data) - 47, 48):
    record = struct.unpack("<12i", data[at:at + 48])
    if record[9] == 0 and record[10] == 9:
        print(record[1], record[2])
        break
PY
)
[[ -n "${confirm_y:-}" ]] || { echo "no confirm button in $points"; exit 1; }
work=$(mktemp -d)
"$table" --seed 3 --bet-seconds 600 --record "$work/record.jsonl" &
pid=$!
trap 'kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; rm -rf "$work"' EXIT

id=
for _ in $(seq 200); do
  id=$(xdotool search --onlyvisible --class '^NativeWindowClass$' 2>/dev/null | head -n 1 || true)
  [[ -n "$id" ]] && break
  kill -0 "$pid" || { echo "the table exited"; exit 1; }
  sleep 0.1
done
[[ -n "$id" ]] || { echo "no window of class NativeWindowClass"; exit 1; }

eval "$(xdotool getwindowgeometry --shell "$id")"
[[ "$WIDTH x $HEIGHT" == "800 x 560" ]] || { echo "client area $WIDTH x $HEIGHT, not 800 x 560"; exit 1; }

xdotool mousemove --window "$id" "$confirm_x" "$confirm_y" click 1
for _ in $(seq 100); do
  grep -q '"confirm":{}' "$work/record.jsonl" && exit 0
  sleep 0.1
done
echo "the click did not reach the confirm button; the record holds:"
cat "$work/record.jsonl"
exit 1
