#!/usr/bin/env bash
# Captures while the print dialog is open: timer ticks every 2 s and the fixed-range hot key, with a
# private cupsd and a cups-pdf queue. Each capture saves the range's exact pixels under its own
# label, the dialog stays and still prints the picture chosen when it opened, and the program
# ends with status 0 when its window is closed.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

PRINT_BUTTON="354 402" # client-area centres: the main window's print button, the dialog's
DIALOG_PRINT="281 17"
DIALOG_TITLE='^印刷（横向き印刷のみ）$'

stop_all() {
  e2e_stop_cups
  e2e_teardown
}

e2e_setup 1280x800
trap stop_all EXIT
e2e_start_wm
e2e_paint_root "$E2E_TMP/desktop.png" 1280 800
e2e_crop "$E2E_DESKTOP" 200x150+20+20 "$E2E_TMP/fixed.png"

# The picture to print has the newest name, so it stays the selected top row while captures
# (named by today's date) are added below it.
chosen="$E2E_PICS/2099-01-01_10-00-00_000_固定範囲(ボタン).png"
convert -size 320x180 xc:blue -size 320x180 xc:red +append -depth 8 "PNG24:$chosen"
# Fixed range clear of the window; a tick every 2 s (seconds mode, entry "2"); F9 the fixed-range key.
e2e_settings "Folder=$E2E_PICS" X=20 Y=20 W=200 H=150 TimerEnabled=1 TimerNumber=1 blTimerSecMode=1 \
  Key1Number=10 Key1AddNumber=0 ToClipboard1Enabled=0

e2e_start_cups PDF
pdf_dir=$(e2e_cups_pdf_dir)
mkdir -p "$pdf_dir"
before=$(ls "$pdf_dir")
e2e_start_program
sleep 1 # CUPS answers with the printers

count() { e2e_pictures | wc -l; }
alive() { kill -0 "$E2E_PID" 2>/dev/null || e2e_fail "the program died: $*"; }

e2e_log "the print dialog opens"
# shellcheck disable=SC2086
xdotool mousemove --window "$E2E_WID" $PRINT_BUTTON click 1
dialog=$(timeout 15 xdotool search --sync --onlyvisible --name "$DIALOG_TITLE" | head -n1) ||
  e2e_fail "the print dialog did not open"

e2e_log "timer ticks and F9 while it is open"
opened=$(count)
xdotool key F9
sleep 2.5
xdotool key F9
sleep 2.5
xdotool key F9
sleep 1
alive "while the print dialog was open"
during=$(($(count) - opened))
keys=$(e2e_pictures | grep -c '_固定範囲(キー)\.png$' || true)
e2e_log "$during picture(s) while it was open: $keys from F9, $((during - keys)) from the timer"
[ "$keys" = 3 ] || e2e_fail "three presses of F9 gave $keys picture(s)"
[ $((during - keys)) -ge 2 ] || e2e_fail "only $((during - keys)) tick(s) in 6 s while the dialog was open"
xwininfo -id "$dialog" | grep -q IsViewable || e2e_fail "the print dialog went away by itself"

e2e_log "every capture holds the range's exact pixels under its own label"
while IFS= read -r f; do
  [ "$f" = "$chosen" ] && continue
  [[ $(basename "$f") =~ _固定範囲\((タイマー|キー)\)\.png$ ]] || e2e_fail "unexpected picture $f"
  e2e_same_pixels "$f" "$E2E_TMP/fixed.png"
done < <(e2e_pictures)

e2e_log "the dialog still prints the picture chosen when it opened"
# shellcheck disable=SC2086
xdotool mousemove --window "$dialog" $DIALOG_PRINT click 1
e2e_wait_for_no_window "$dialog" 15
alive "after printing"
xclip -selection clipboard -t image/png -o >"$E2E_TMP/clip.png"
e2e_same_pixels "$E2E_TMP/clip.png" "$chosen"
pdf=
for _ in $(seq 300); do
  for f in "$pdf_dir"/*2099-01-01*.pdf; do # cups-pdf names the file after the job, the picture's name
    [ -e "$f" ] && ! grep -qxF "$(basename "$f")" <<<"$before" && [ -z "$(lpstat -o 2>/dev/null)" ] && pdf=$f
  done
  [ -n "$pdf" ] && break
  sleep 0.1
done
[ -n "$pdf" ] || e2e_fail "no PDF from cups-pdf in $pdf_dir"
e2e_log "printed: $(basename "$pdf")"
cp "$pdf" "$E2E_TMP/printed.pdf"
rm -f "$pdf"
pdfinfo "$E2E_TMP/printed.pdf" | grep -q '^Pages: *1$' || e2e_fail "the PDF does not hold one page"
pdfimages -list "$E2E_TMP/printed.pdf" | awk 'NR > 2 { print $4 "x" $5 }' | grep -qx 640x180 ||
  e2e_fail "the PDF does not hold the chosen 640x180 picture: $(pdfimages -list "$E2E_TMP/printed.pdf")"

e2e_log "captures go on after the dialog closed; closing the window ends the program with 0"
after=$(count)
xdotool key F9
for _ in $(seq 60); do [ "$(count)" -gt "$after" ] && break; sleep 0.05; done
[ "$(count)" -gt "$after" ] || e2e_fail "no capture after the dialog closed"
e2e_find_main_window
e2e_close_expecting_clean_exit 5
echo "e2e_print_nested: 1 passed, 0 failed ($during pictures while the print dialog was open: $keys from F9," \
  "$((during - keys)) from the timer)"
