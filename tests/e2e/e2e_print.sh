#!/usr/bin/env bash
# "印刷" through a real CUPS: a private cupsd with two cups-pdf queues. The user selects the older of two
# pictures, opens the print dialog, picks the second printer, chooses A5 paper in its settings, prints;
# the PDF holds one A5 page with that picture where the geometry puts it, and the clipboard holds its
# pixels. Without an answer from CUPS, or without printers, "印刷" says so instead of an empty dialog.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

# Client-area centres: the main window's print button and list rows, and the print dialog's controls.
PRINT_BUTTON="354 402"
LIST_ROW2="201 93"
DIALOG_PRINTERS="113 17"
DIALOG_SETTINGS="241 17"
DIALOG_PRINT="281 17"
DIALOG_TITLE='^印刷（横向き印刷のみ）$'
PROPERTIES_PAGE_SIZE="225 131"  # the paper size list on the Page tab of Qt's printer properties

click_at() {  # click_at WINDOW "X Y"
  # shellcheck disable=SC2086
  xdotool mousemove --window "$1" $2 click 1
}

# Waits for a visible window whose title matches, prints its id.
wait_window() { timeout "${2:-15}" xdotool search --sync --onlyvisible --name "$1" | head -n1; }

# The text of the program's message box: the box holds it as its accessible text, which xdotool cannot
# read, so the test screenshots nothing and checks the title and that the dialog did not open instead.
message_box_up() { xdotool search --onlyvisible --name '^Kasumiro$' 2>/dev/null | grep -vx "$E2E_WID" | head -n1; }

stop_all() {
  e2e_stop_cups
  if [ -n "${HUNG_PID:-}" ]; then kill "$HUNG_PID" 2>/dev/null || true; fi
  e2e_teardown
}

e2e_setup 1280x800
trap stop_all EXIT
e2e_start_wm

older="$E2E_PICS/2024-01-01_10-00-00_000_固定範囲(ボタン).png"
newer="$E2E_PICS/2024-01-02_10-00-00_000_固定範囲(ボタン).png"
# Four flat quarters (blue, red / green, black) so the placement and the turn of the page show.
convert -size 320x180 xc:blue -size 320x180 xc:red +append \( -size 320x180 xc:"#00a000" -size 320x180 xc:black +append \) \
  -append -depth 8 "PNG24:$older"
convert -size 800x450 xc:gray -depth 8 "PNG24:$newer"
e2e_settings "Folder=$E2E_PICS"

e2e_log "a print server that never answers does not hold the window"
HUNG_SOCKET=$E2E_TMP/hung-cups.sock
python3 -c '
import socket, sys, time
s = socket.socket(socket.AF_UNIX); s.bind(sys.argv[1]); s.listen(8)
held = []
while True:
    c, _ = s.accept(); held.append(c)   # accepted, never answered
' "$HUNG_SOCKET" &
HUNG_PID=$!
for _ in $(seq 100); do [ -S "$HUNG_SOCKET" ] && break; sleep 0.05; done
CUPS_SERVER=$HUNG_SOCKET e2e_start_program
click_at "$E2E_WID" "$PRINT_BUTTON"
sleep 1
[ -n "$(message_box_up)" ] || e2e_fail "no message while CUPS is still being asked"
wait_window "$DIALOG_TITLE" 1 >/dev/null 2>&1 && e2e_fail "the print dialog opened without printers"
xdotool key Return
sleep 0.3
# Closing the window ends the program although the question to CUPS is still pending.
wmctrl -i -c "$E2E_WID"
for _ in $(seq 100); do kill -0 "$E2E_PID" 2>/dev/null || break; sleep 0.05; done
kill -0 "$E2E_PID" 2>/dev/null && e2e_fail "the program did not end while CUPS hung"
wait "$E2E_PID" || e2e_fail "the program ended with status $? while CUPS hung"
E2E_PID=
kill "$HUNG_PID" 2>/dev/null || true
HUNG_PID=

e2e_log "no printer at all: a message instead of an empty dialog"
CUPS_SERVER=$E2E_TMP/no-cups.sock e2e_start_program
sleep 1  # the empty answer comes at once
click_at "$E2E_WID" "$PRINT_BUTTON"
sleep 1
[ -n "$(message_box_up)" ] || e2e_fail "no message without printers"
wait_window "$DIALOG_TITLE" 1 >/dev/null 2>&1 && e2e_fail "an empty print dialog opened"
xdotool key Return
e2e_stop_program

e2e_log "printing the selected picture through CUPS"
e2e_start_cups Office PDF
pdf_dir=$(e2e_cups_pdf_dir)
mkdir -p "$pdf_dir"
before=$(ls "$pdf_dir")
e2e_start_program
sleep 1
click_at "$E2E_WID" "$LIST_ROW2"
sleep 0.3
click_at "$E2E_WID" "$PRINT_BUTTON"
dialog=$(wait_window "$DIALOG_TITLE") || e2e_fail "the print dialog did not open"
sleep 0.3
xprop -id "$E2E_WID" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE && e2e_fail "the main window stays on top of the dialog"

# The default printer comes selected; pick the second one.
click_at "$dialog" "$DIALOG_PRINTERS"
sleep 0.5
xdotool key Down Return
sleep 0.3

# The printer's own settings: its properties dialog; A5 paper instead of the queue's A4 must hold for the print.
click_at "$dialog" "$DIALOG_SETTINGS"
props=$(wait_window '^Printer Properties$') || e2e_fail "the printer settings did not open"
sleep 0.5
click_at "$props" "$PROPERTIES_PAGE_SIZE"
sleep 0.5
xdotool type A5
xdotool key Return
sleep 0.3
xdotool key Return
for _ in $(seq 50); do xdotool search --onlyvisible --name '^Printer Properties$' >/dev/null 2>&1 || break; sleep 0.1; done

click_at "$dialog" "$DIALOG_PRINT"
for _ in $(seq 100); do xdotool search --onlyvisible --name "$DIALOG_TITLE" >/dev/null 2>&1 || break; sleep 0.1; done
xdotool search --onlyvisible --name "$DIALOG_TITLE" >/dev/null 2>&1 && e2e_fail "the dialog stayed open after printing"
sleep 0.3
xprop -id "$E2E_WID" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || e2e_fail "the main window is not on top after printing"

e2e_log "the clipboard holds the printed picture"
xclip -selection clipboard -t image/png -o >"$E2E_TMP/clip.png"
e2e_same_pixels "$E2E_TMP/clip.png" "$older"

e2e_log "one page on the chosen queue, with the picture in its place"
for _ in $(seq 200); do
  [ -z "$(lpstat -o 2>/dev/null)" ] && [ "$(ls "$pdf_dir" | wc -l)" -gt "$(echo -n "$before" | grep -c '^' || true)" ] && break
  sleep 0.1
done
[ -n "$(lpstat -W completed -o PDF 2>/dev/null)" ] || e2e_fail "no job on the chosen queue PDF: $(lpstat -W completed -o)"
[ -z "$(lpstat -W completed -o Office 2>/dev/null)" ] || e2e_fail "the job went to the default queue"
pdf=
for f in "$pdf_dir"/*.pdf; do
  grep -qxF "$(basename "$f")" <<<"$before" || pdf=$f
done
[ -n "$pdf" ] || e2e_fail "no PDF from cups-pdf in $pdf_dir"
cp "$pdf" "$E2E_TMP/printed.pdf"
rm -f "$pdf"
pdfinfo "$E2E_TMP/printed.pdf" >"$E2E_TMP/pdfinfo.txt"
grep -q '^Pages: *1$' "$E2E_TMP/pdfinfo.txt" || e2e_fail "not one page: $(cat "$E2E_TMP/pdfinfo.txt")"
# cups-pdf writes the landscape page turned onto a portrait sheet.
pdftoppm -png -r 72 -singlefile "$E2E_TMP/printed.pdf" "$E2E_TMP/page"
read -r pw ph <<<"$(identify -format '%w %h' "$E2E_TMP/page.png")"
[ "$pw" -lt "$ph" ] || e2e_fail "expected the sheet upright, got ${pw}x${ph}"
[ "${pw}x${ph}" = 421x595 ] || e2e_fail "the A5 paper chosen in the settings was not used: ${pw}x${ph}"
box=$(convert "$E2E_TMP/page.png" -fuzz 5% -trim -format '%w %h %X %Y' info:)
read -r bw bh bx by <<<"${box//+/}"
# On the landscape page (sheet height = its width) the picture is 98 % of the printable width wide and
# 9:16 high, 1 % in from the printable area's left; turned, width and height swap.
e2e_log "sheet ${pw}x${ph}, picture box ${bw}x${bh}+${bx}+${by}"
# The picture's top edge, now its left, lies 100 device units below the printable area: at the pinned
# 1200 dpi that is 6 pt, plus this queue's 10 pt margin (at screen resolution it would be 75 pt).
[ "$bx" -ge 15 ] && [ "$bx" -le 17 ] || e2e_fail "the picture starts ${bx} pt from the edge, not 16"
awk -v w="$bw" -v h="$bh" -v ph="$ph" 'BEGIN {
  if (h < w) exit 1                        # turned: the long side runs down the sheet
  if (h < ph * 0.9 || h > ph * 0.98) exit 1  # 98 % of the printable width, inside the margins
  r = w / h; if (r < 0.555 || r > 0.57) exit 1
}' || e2e_fail "picture box ${bw}x${bh} does not fit the placement on a ${pw}x${ph} sheet"
# Turned a quarter counter-clockwise: the picture's top-left (blue) lies at the sheet's bottom-left.
blue=$(convert "$E2E_TMP/page.png" -format "%[pixel:p{$((bx + bw / 4)),$((by + bh * 3 / 4))}]" info:)
black=$(convert "$E2E_TMP/page.png" -format "%[pixel:p{$((bx + bw * 3 / 4)),$((by + bh / 4))}]" info:)
[[ $blue =~ ^srgb\(0,0,2[0-9][0-9]\)$|^blue$ ]] || e2e_fail "expected blue at the sheet's bottom-left, got $blue"
[[ $black =~ ^srgb\(([0-9]|[1-3][0-9]),([0-9]|[1-3][0-9]),([0-9]|[1-3][0-9])\)$|^black$ ]] ||
  e2e_fail "expected black at the sheet's top-right, got $black"
pdfimages -list "$E2E_TMP/printed.pdf" | awk 'NR > 2 { print $4 "x" $5 }' | grep -qx "640x360" ||
  e2e_fail "the PDF does not hold the 640x360 picture: $(pdfimages -list "$E2E_TMP/printed.pdf")"

e2e_stop_program
echo "e2e_print: 1 passed, 0 failed"
