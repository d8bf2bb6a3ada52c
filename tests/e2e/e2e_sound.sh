#!/usr/bin/env bash
# Capture sounds on a private PulseAudio server: the event sound, a tone after a capture, an MP3
# from the folders beside the program, silence where nothing was captured or the switch is off,
# the error box for a deleted file and for a missing server, and the random-sound dialog.
set -euo pipefail
[ $# -ge 1 ] && E2E_PROGRAM=$1
source "$(dirname "$0")/lib.sh"

e2e_setup 1280x800
trap 'e2e_stop_pulse; e2e_teardown' EXIT
e2e_start_wm
e2e_start_pulse

# One second of 440 Hz as an MP3 in folder 2, and a file that is no MP3 at all in folder 1.
mkdir -p "$E2E_TMP/app/mp3/2" "$E2E_TMP/app/mp3/1"
sox -n -r 44100 -c 1 "$E2E_TMP/a440.wav" synth 1 sine 440 vol 0.5
lame --quiet "$E2E_TMP/a440.wav" "$E2E_TMP/app/mp3/2/a440.mp3"
cp "$E2E_TMP/app/mp3/2/a440.mp3" "$E2E_TMP/a440.mp3"
e2e_settings "Folder=$E2E_PICS" X=10 Y=10 W=40 H=30 "SoundName=高ミ"
e2e_start_program
rec=$E2E_TMP/rec.raw
shots=0

capture_fixed() {
  shots=$((shots + 1))
  e2e_click_control btn_ShotRect
  e2e_wait_for_pictures "$shots"
  sleep 1.1  # the next picture gets a name of its own
}

e2e_log "unticked: a capture is silent and 再生 cannot be pressed"
e2e_record_start "$rec"
capture_fixed
e2e_click_control btn_Play
e2e_record_stop
e2e_expect_silence "$rec"

e2e_log "ticking 撮影音 is stored; a capture sounds 高ミ at 660 Hz for 200 ms"
e2e_click_control chk_Sound
sleep 0.3
grep -q $'SoundEnabled=1\r' "$E2E_SETTINGS" || e2e_fail "the switch was not stored"
e2e_record_start "$rec"
capture_fixed
e2e_record_stop
e2e_expect_sound "$rec" 660 200 15

e2e_log "a cancelled per-shot capture is silent"
e2e_record_start "$rec"
e2e_click_control btn_Capture
sleep 1.5
xdotool key Escape
e2e_record_stop 1
e2e_expect_silence "$rec"
[ "$(e2e_pictures | wc -l)" -eq "$shots" ] || e2e_fail "a cancelled capture saved a picture"

e2e_log "the MP3 of folder 2, picked in the list, plays at once on 再生"
e2e_click_control cmb_Sound
sleep 0.5
xdotool key End Return
sleep 0.3
grep -q "SoundName=$E2E_TMP/app/mp3/2/a440.mp3"$'\r' "$E2E_SETTINGS" || e2e_fail "the MP3 choice was not stored"
e2e_record_start "$rec"
e2e_click_control btn_Play
e2e_record_stop 1.5
e2e_expect_sound "$rec" 440 1000 40

e2e_log "the MP3 announces a capture too"
e2e_record_start "$rec"
capture_fixed
e2e_record_stop 0.5
e2e_expect_sound "$rec" 440 1000 40

# Exactly one error box is up; Return closes it.
one_error_box_then_close() {
  sleep 0.5
  [ "$(e2e_message_boxes | wc -l)" -eq 1 ] || e2e_fail "expected one error box, found $(e2e_message_boxes | wc -l)"
  xdotool windowactivate --sync "$(e2e_message_boxes)" key Return
  sleep 0.5
  [ -z "$(e2e_message_boxes)" ] || e2e_fail "the error box did not close"
}

e2e_log "a deleted MP3: one error box, the picture is saved"
rm "$E2E_TMP/app/mp3/2/a440.mp3"
capture_fixed
one_error_box_then_close

e2e_log "no sound server: one error box, the picture is saved, the window answers"
cp "$E2E_TMP/a440.mp3" "$E2E_TMP/app/mp3/2/a440.mp3"
e2e_stop_pulse
capture_fixed
one_error_box_then_close
e2e_start_pulse

e2e_log "a server that stops in the middle of an MP3: later captures do not wait for it, and sound once it is back"
sox -n -r 44100 -c 1 "$E2E_TMP/long.wav" synth 30 sine 440 vol 0.5
lame --quiet "$E2E_TMP/long.wav" "$E2E_TMP/app/mp3/2/a440.mp3"
capture_fixed  # the 30-second MP3 plays
pulse_pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
kill -STOP "$pulse_pid"
for _ in $(seq 100); do grep -q "the sound server stopped taking sound" "$E2E_TMP/program.log" && break; sleep 0.1; done
grep -q "the sound server stopped taking sound" "$E2E_TMP/program.log" ||
  e2e_fail "the sound worker still waits on the stopped server: $(cat "$E2E_TMP/program.log")"
waits_before=$(grep -c "did not answer in time" "$E2E_TMP/program.log" || true)
capture_fixed
capture_fixed
capture_fixed
waits=$(($(grep -c "did not answer in time" "$E2E_TMP/program.log" || true) - waits_before))
[ "$waits" -le 1 ] || e2e_fail "$waits captures waited for the stopped server"
grep -q "not waiting for it" "$E2E_TMP/program.log" || e2e_fail "later captures waited for the stopped server"
kill -CONT "$pulse_pid"
cp "$E2E_TMP/a440.mp3" "$E2E_TMP/app/mp3/2/a440.mp3"
sleep 5  # the worker finishes what the stopped server left
e2e_record_start "$rec"
capture_fixed
e2e_record_stop 0.5
e2e_expect_sound "$rec" 440 1000 40

e2e_log "the server is back: 音1, the desktop's bell, sounds on 再生"
e2e_click_control cmb_Sound
sleep 0.5
xdotool key Home Return
sleep 0.3
e2e_record_start "$rec"
e2e_click_control btn_Play
e2e_record_stop 1
peak=$(e2e_measure "$rec" | cut -d' ' -f3)
[ "$peak" -gt 3000 ] || e2e_fail "the bell was not heard (peak $peak)"

e2e_log "a hung sound server holds the window no longer than a moment"
pulse_pid=$(cat "$XDG_RUNTIME_DIR/pulse/pid")
kill -STOP "$pulse_pid"
capture_fixed
e2e_click_control chk_Sound
for _ in $(seq 30); do
  grep -q $'SoundEnabled=0\r' "$E2E_SETTINGS" && break
  sleep 0.1
done
grep -q $'SoundEnabled=0\r' "$E2E_SETTINGS" || e2e_fail "the window did not answer while the server hung"
kill -CONT "$pulse_pid"
e2e_click_control chk_Sound
sleep 0.5
grep -q $'SoundEnabled=1\r' "$E2E_SETTINGS" || e2e_fail "the switch was not stored again"

e2e_log "a right click on 再生 opens ランダム撮影音; afterwards the window stays on top"
xprop -id "$E2E_WID" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE && e2e_fail "on top before the dialog"
e2e_click_control btn_Play 3
dialog=$(e2e_window_named ランダム撮影音) || e2e_fail "the random-sound dialog did not open"
# Switch random mode on with folder 2 ticked, then close by the button.
xdotool mousemove --window "$dialog" 20 12 click 1
sleep 0.2
xdotool mousemove --window "$dialog" 78 71 click 1
sleep 0.2
xdotool mousemove --window "$dialog" 124 125 click 1
sleep 0.5
e2e_window_named ランダム撮影音 1 >/dev/null && e2e_fail "the dialog did not close"
xprop -id "$E2E_WID" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || e2e_fail "the window is not on top"
grep -q $'chF2RND=1\r' "$E2E_SETTINGS" && grep -q $'chF2RND2=1\r' "$E2E_SETTINGS" ||
  e2e_fail "random mode was not stored: $(grep chF2RND "$E2E_SETTINGS" | tr -d '\r' | tr '\n' ' ')"

e2e_log "random mode draws the MP3 of folder 2 for a capture; the window stays on top"
e2e_record_start "$rec"
capture_fixed
e2e_record_stop 0.5
e2e_expect_sound "$rec" 440 1000 40
e2e_find_main_window
xprop -id "$E2E_WID" _NET_WM_STATE | grep -q _NET_WM_STATE_ABOVE || e2e_fail "the window is no longer on top"

e2e_log "closing the window while an MP3 plays ends the program cleanly"
e2e_click_control btn_Play
sleep 0.3
e2e_close_expecting_clean_exit 5
echo "e2e_sound: passed"
