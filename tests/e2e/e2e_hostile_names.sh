#!/usr/bin/env bash
# Pictures whose names a shell would read as options, quotes, commands, globs or two words: Shift +
# right click with "任意" starts the picked program, and a double click starts xdg-open, each with
# exactly one argument, the picture's absolute path, byte for byte, and nothing a shell would have
# run happens. The picked program itself lies under a path with blanks, quotes and "$(…)".
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

e2e_setup 1280x800
cd "$E2E_TMP" # where a shell started by the program would leave its files, too

# shellcheck disable=SC2016 # the names are meant literally
names=(
  '-rf x.png'
  '--help.png'
  $'-\n.png'
  "it's \"quoted\".png"
  '$(touch pwned-dollar).png'
  '`touch pwned-backquote`.png'
  'a;touch pwned-semicolon;.png'
  'a|touch pwned-pipe&.png'
  'x > pwned-redirect < y.png'
  '$(cd;touch pwned-home).png'
  '  two  blanks .png'
  $'line one\nline two.png'
  $'tab\there.png'
  '*.png'
  '%f %u \n.png'
)
convert -size 8x8 xc:red -depth 8 "PNG24:$E2E_TMP/red.png"
for n in "${names[@]}"; do cp "$E2E_TMP/red.png" "$E2E_PICS/$n"; done
[ "$(find "$E2E_PICS" -maxdepth 1 -type f -printf . | wc -c)" = "${#names[@]}" ] || e2e_fail "test set-up: not every name was made"

# Recorders: each writes its arguments NUL-separated (the bytes as they came) and its working folder.
record_to() {
  cat >"$1" <<EOF
#!/usr/bin/env python3
import os, sys
with open("$2.part", "wb") as out:
    out.write(b"".join(os.fsencode(a) + b"\\0" for a in sys.argv[1:]))
with open("$2.cwd", "wb") as out:
    out.write(os.fsencode(os.getcwd()))
os.rename("$2.part", "$2")
EOF
  chmod +x "$1"
}
mkdir -p "$E2E_TMP/bin" "$E2E_TMP/odd bin" "$E2E_TMP/argv"
record_to "$E2E_TMP/bin/xdg-open" "$E2E_TMP/viewer.argv"
editor="$E2E_TMP/odd bin/my 'editor' \$(touch pwned-editor) ;x"
record_to "$editor" "$E2E_TMP/editor.argv"
export PATH="$E2E_TMP/bin:$PATH" # the fake xdg-open comes first

e2e_settings "Folder=$E2E_PICS" X=700 Y=40 W=400 H=300 rdo1=0 rdo2=1 "EditorAppPath=$editor"
e2e_start_program
grep -qF $'EditorAppPath='"$editor"$'\r' "$E2E_SETTINGS" || e2e_fail "the picked program's path did not survive"

row_point() { echo "124 $((66 + 2 + 17 * $1 + 8))"; } # centre of list row N (0 at the top)
# take NAME ROW: waits for the recorder NAME and keeps what it recorded for list row ROW.
take() {
  e2e_wait_for_file "$E2E_TMP/$1.argv" 10
  mv "$E2E_TMP/$1.argv" "$E2E_TMP/argv/$1.$2"
  mv "$E2E_TMP/$1.argv.cwd" "$E2E_TMP/argv/$1.$2.cwd"
}

rows=${#names[@]}
e2e_log "Shift + right click with 任意, then a double click, on each of the $rows rows"
for row in $(seq 0 $((rows - 1))); do
  # shellcheck disable=SC2046
  xdotool mousemove --window "$E2E_WID" $(row_point "$row") keydown shift click 3 keyup shift
  take editor "$row"
  # shellcheck disable=SC2046
  xdotool mousemove --window "$E2E_WID" $(row_point "$row") click --repeat 2 --delay 60 1
  take viewer "$row"
done
sleep 1
[ ! -e "$E2E_TMP/editor.argv" ] && [ ! -e "$E2E_TMP/viewer.argv" ] || e2e_fail "a program was started twice"
kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "the program died"
[ -z "$(e2e_message_boxes)" ] || e2e_fail "a message box opened"

e2e_log "each start got exactly one argument: the picture's absolute path"
python3 - "$E2E_PICS" "$E2E_TMP/argv" "$rows" <<'PY' || e2e_fail "the recorded arguments are wrong"
import os, sys
pics, argv_dir, rows = os.fsencode(sys.argv[1]), os.fsencode(sys.argv[2]), int(sys.argv[3])
pictures = {os.path.join(pics, n) for n in os.listdir(pics)}
seen, ok = set(), True
for row in range(rows):
    got = {}
    for who in (b"editor", b"viewer"):
        with open(os.path.join(argv_dir, b"%s.%d" % (who, row)), "rb") as f:
            raw = f.read()
        args = raw.split(b"\0")[:-1]
        if len(args) != 1 or args[0] not in pictures:
            print(f"row {row}: {who.decode()} got {args!r}", file=sys.stderr)
            ok = False
            continue
        got[who] = args[0]
    if ok and got[b"editor"] != got[b"viewer"]:
        print(f"row {row}: editor got {got[b'editor']!r}, viewer {got[b'viewer']!r}", file=sys.stderr)
        ok = False
    with open(os.path.join(argv_dir, b"editor.%d.cwd" % row), "rb") as f:
        if f.read() != os.path.realpath(pics):
            print(f"row {row}: the editor did not run in the pictures' folder", file=sys.stderr)
            ok = False
    seen.update(got.values())
if ok and seen != pictures:
    print(f"never started with: {sorted(pictures - seen)!r}", file=sys.stderr)
    ok = False
print(f"-- {rows} rows, {2 * rows} starts, every argument exact")
sys.exit(0 if ok else 1)
PY

e2e_log "nothing a shell would have run happened"
side_effects=$(find "$E2E_TMP" -name 'pwned*'; find /tmp -maxdepth 1 -name 'pwned*')
[ -z "$side_effects" ] || e2e_fail "side effects: $side_effects"
[ "$(find "$E2E_PICS" -maxdepth 1 -type f -printf . | wc -c)" = "$rows" ] || e2e_fail "the folder changed"

e2e_stop_program
echo "e2e_hostile_names: 1 passed, 0 failed ($rows hostile names, $((2 * rows)) starts, each with the exact path)"
