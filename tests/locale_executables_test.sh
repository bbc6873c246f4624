#!/usr/bin/env bash
# The real orrisdeck and quillotren executables under a locale with a decimal comma (de_DE.UTF-8), on
# an X server of their own, driven with the mouse and the keyboard as a user drives them:
#   1. the spectrum panel against the device simulator and the spectrometer stand-in: a measurement
#      run writes its spectrum file with the point; spectrum files written under the C locale are
#      plotted by "Add File" and summed by "Calculate";
#   2. the pulse-generator panel: a value with decimals typed into a numeric control shows, goes on
#      the wire and is saved as a value of type F at exit with the point rules; the debug window
#      stamps the device's reply with the point;
#   3. quillotren opens the simulator's port, sends a line and ends: its trace log's thread ids,
#      time stamps and counts keep their formats.
# The locale is built into a folder of its own (LOCPATH), so no system locale is needed. Each
# part runs on its own X server and simulator, so the three can run side by side.
#
# Usage: locale_executables_test.sh APP_DIR PART   (APP_DIR: the application folder, with orrisdeck,
# quillotren, devicesim and libHeliobank.so; PART: spectrum, pulses or quillotren, or all for the
# three one after another). Exit 0 passed, 1 failed, 77 skipped (a tool or the locale cannot be had).
set -euo pipefail

app_src=$(cd "$1" && pwd)
part=${2:-all}
case "$part" in
  spectrum | pulses | quillotren | all) ;;
  *)
    echo "unknown part $part (spectrum, pulses, quillotren or all)" >&2
    exit 2
    ;;
esac
skip() {
  echo "SKIP: $*"
  exit 77
}
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# A wrong result that leaves the rest worth checking: reported, and the test fails at its end.
failures=0
wrong() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

for tool in Xvfb xdotool xclip import convert localedef; do
  command -v "$tool" >/dev/null || skip "$tool is missing (scripts/install-deps.sh installs it)"
done
for f in orrisdeck quillotren devicesim libHeliobank.so; do
  [ -e "$app_src/$f" ] || fail "$app_src/$f is missing"
done

work=$(mktemp -d)
pids=()
cleanup() {
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

# ---- the comma locale ------------------------------------------------------------------------------
# CTest builds it once for all locale tests (ORRIS_COMMA_LOCALE_DIR); run by hand, the test builds its own.
if [ -n "${ORRIS_COMMA_LOCALE_DIR:-}" ] && [ -d "$ORRIS_COMMA_LOCALE_DIR/de_DE.UTF-8" ]; then
  export LOCPATH=$ORRIS_COMMA_LOCALE_DIR
else
  mkdir -p "$work/locale"
  if ! localedef -i de_DE -f UTF-8 "$work/locale/de_DE.UTF-8" >"$work/localedef.log" 2>&1; then
    skip "localedef cannot build de_DE.UTF-8: $(tail -n 1 "$work/localedef.log")"
  fi
  export LOCPATH=$work/locale
fi
[ "$(LC_ALL=de_DE.UTF-8 /usr/bin/printf '%.2f' 1.5)" = "1,50" ] ||
  skip "the locale built gives no decimal comma"
unset LC_ALL LC_NUMERIC LANGUAGE
export LANG=de_DE.UTF-8

# ---- an X server of the test's own -----------------------------------------------------------------
# -noreset: the programs run one after another, and a server that resets when its last client has
# gone refuses the next one while it does.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset 3>"$work/display" 2>"$work/xvfb.log" &
pids+=($!)
for _ in $(seq 300); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=:$(head -n 1 "$work/display")
export QT_QPA_PLATFORM=xcb
# On X, libxkbcommon-x11 reads the keymap's names with strndup from xcb replies that hold no
# terminating zero, inside their bounds; AddressSanitizer's strict string checks take that for an
# overflow. On X, Qt's D-Bus library (no session bus here) now and then leaves allocations at
# exit whose stacks end in QtCore, which no suppression can name: no leak check at exit either.
# The last setting of an option counts.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}strict_string_checks=0:detect_leaks=0"
unset QT_QPA_PLATFORMTHEME

# waitFor SECONDS COMMAND...: true once COMMAND succeeds.
waitFor() {
  local limit=$1
  shift
  local end=$((SECONDS + limit))
  while ((SECONDS < end)); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}

# prepareApp DIR CONFIG...: an application folder as the build makes it (the executable, the library
# beside it, DATA) in DIR/app, with the CONFIG texts, one after another, as its configuration file.
prepareApp() {
  local app=$1/app
  mkdir -p "$app/DATA"
  cp "$app_src/orrisdeck" "$app/orrisdeck"
  ln -s "$app_src/libHeliobank.so" "$app/libHeliobank.so"
  printf '%s' "${@:2}" >"$app/VQJ_Config.ini"
}

sim_pid=
# startSim NAME: the device simulator on COM44 with a transcript and a state file under $work/NAME.
startSim() {
  local dir=$work/$1
  "$app_src/devicesim" --com 44 --leds 2 --state "$dir/sim.state" --transcript "$dir/transcript.txt" \
    >"$dir/sim.out" 2>"$dir/sim.err" &
  sim_pid=$!
  pids+=("$sim_pid")
  waitFor 30 sh -c "[ \$(wc -l <'$dir/sim.out') -ge 2 ]" || fail "the simulator did not start: $(cat "$dir/sim.err")"
}

app_pid=
window=
# startApp DIR TITLE: orrisdeck from DIR/app, its window titled TITLE; waits for the identification.
startApp() {
  local dir=$1 title=$2
  (cd "$dir/app" && exec env ORRISDECK_PORTS="$(sed -n 2p "$dir/sim.out")" ORRIS_SIM_STATE="$dir/sim.state" \
    ./orrisdeck >"$dir/app.out" 2>"$dir/app.err") &
  app_pid=$!
  pids+=("$app_pid")
  waitFor 60 xdotool search --onlyvisible --name "^$title" || fail "no window $title: $(cat "$dir/app.err")"
  window=$(xdotool search --onlyvisible --name "^$title" | head -n 1)
  waitFor 60 grep -q 'E:15' "$dir/transcript.txt" || fail "the device was not identified"
}

# click X Y: a left click at that point of the main window's client area.
click() {
  xdotool mousemove --window "$window" "$1" "$2" click 1
  sleep 0.3
}

# typeInto X Y TEXT: clicks a field, replaces its text with TEXT and presses Enter.
typeInto() {
  click "$1" "$2"
  xdotool key ctrl+a
  xdotool type --delay 20 "$3"
  xdotool key Return
  sleep 0.3
}

# shownText X Y: the text a field shows, copied to the clipboard as a user would copy it.
shownText() {
  click "$1" "$2"
  xdotool key ctrl+a ctrl+c
  sleep 0.3
  xclip -o -selection clipboard
}

# enterText X Y TEXT: types TEXT into a field until the field shows it (a window that has just
# come up may not take the first keys yet); prints what the field shows last.
enterText() {
  local shown=
  for _ in 1 2 3 4 5; do
    typeInto "$1" "$2" "$3"
    shown=$(shownText "$1" "$2")
    [ "$shown" = "$3" ] && break
    sleep 1
  done
  printf '%s' "$shown"
}

# pixels FILE GEOMETRY COLOUR: the number of pixels of about that colour inside GEOMETRY.
pixels() {
  convert "$1" -crop "$2" +repage -fuzz 25% -fill black +opaque "$3" -fill white -opaque "$3" \
    -format '%[fx:round(mean*w*h)]' info:
}

# settledPixels GEOMETRY COLOUR: the count of that colour in the main window once two screenshots
# a second apart agree (at most 20 s), so a drawing still under way is not taken for the result.
settledPixels() {
  local before=-1 now
  for _ in $(seq 20); do
    import -window "$window" "$shot"
    now=$(pixels "$shot" "$1" "$2")
    [ "$now" = "$before" ] && break
    before=$now
    sleep 1
  done
  printf '%s' "$now"
}

# shotUntil SECONDS CONDITION: screenshots of the main window until CONDITION (evaluated after each
# one, with the shot in $shot) holds or SECONDS have passed.
shotUntil() {
  local end=$((SECONDS + $1))
  while :; do
    import -window "$window" "$shot"
    eval "$2" && return 0
    ((SECONDS < end)) || return 1
    sleep 0.5
  done
}

# endApp DIR: a termination request, which ends the program as its close box does.
endApp() {
  kill -TERM "$app_pid"
  local end=$((SECONDS + 60))
  while kill -0 "$app_pid" 2>/dev/null && ((SECONDS < end)); do sleep 0.2; done
  kill -0 "$app_pid" 2>/dev/null && fail "orrisdeck did not end: $(cat "$1/app.err")"
  wait "$app_pid" || fail "orrisdeck ended with $?: $(cat "$1/app.err")"
}

# ==== 1. the spectrum panel ===========================================================================
spectrumPanel() {
  local dir csv params shot graph white0 chosen popup names
  dir=$work/spectra
  prepareApp "$dir" $'[Section]\nKey=MAINUISPECTRA.UIR\nPower=44\nSoftwareName=LocaleSpectra\n' \
    $'[SAVE]\nP_D_INQ_0=50\n'
  # Two spectrum files as the C locale writes them: a flat line with a band at 480..520 nm whose
  # height doubles from the first file to the second.
  mkdir -p "$dir/cfiles"
  for k in 1 2; do
    LC_ALL=C awk -v k="$k" 'BEGIN {
      printf "%d\n", 91
      for (x = 250; x <= 700; x += 5) printf "%5.2f,%1.2f\n", x, (x >= 480 && x <= 520) ? 100 * k + 0.25 : 1.5
    }' >"$dir/cfiles/c$k.csv"
  done
  startSim spectra
  startApp "$dir" LocaleSpectra

  # Panel coordinates: the work options sit on the main panel; the graph's buttons on the spectrum
  # graph's panel, laid at (38, 22) over its placeholder and stretched from 583 to 603 rows.
  [ "$(enterText 1362 704 loc)" = loc ] || fail "the prefix field does not take the text typed" # "PrefixFileName"
  click 1517 756              # "Take Graph": one cycle, LED 0 at 50
  # The run has ended when both LEDs are switched off after the acquisition.
  waitFor 60 sh -c "grep -A9 'P:2047,0' '$dir/transcript.txt' | grep -q 'P:0,0'" || fail "the measurement did not end"
  csv=$(ls "$dir/app/DATA/loc/"*_0_0.csv) || fail "the measurement wrote no spectrum file"
  # Byte for byte: the count, then rows "%5.2f,%1.2f" whose x are the spectrometer's wavelengths
  # from 250 to 700 nm, each row as the C locale prints the numbers it holds.
  LC_ALL=C awk -F, '
    NR == 1 { if ($0 !~ /^[0-9]+$/) { print "line 1: " $0; bad = 1 }; next }
    {
      again = sprintf("%5.2f,%1.2f", $1, $2)
      if (NF != 2 || again != $0 || $1 < 250 || $1 > 700) {
        if (bad++ < 3) print "line " NR ": " $0
        next
      }
      rows++
    }
    END { if (rows < 100) { print rows " rows"; bad = 1 }; exit bad > 0 }' "$csv" ||
    wrong "spectrum file $(basename "$csv") is not in the point format: $(sed -n 1,3p "$csv" | tr '\n' ' ')"
  params=$(ls "$dir/app/DATA/loc/"*.txt)
  [ "$(sed -n 6p "$params")" = "POWER_0=50" ] || wrong "parameter file: $(cat "$params")"

  shot=$dir/shot.png
  graph=1680x560+50+40         # inside the plot area of the spectrum graph
  click 105 602                # "Clear Chart"
  white0=$(settledPixels "$graph" '#FFFFFF')
  click 236 602                # "Add File"
  waitFor 30 xdotool search --onlyvisible --name '^Select Files' || fail "no file popup"
  # Both files in the popup's file-name field, quoted with their folder as the popup takes several;
  # typed again until the field shows them (keys that reach a popup before it takes them are lost,
  # and a loaded machine may drop some), and only then Return.
  names="\"$dir/cfiles/c1.csv\" \"$dir/cfiles/c2.csv\""
  chosen=0
  for _ in $(seq 10); do
    popup=$(xdotool search --onlyvisible --name '^Select Files' | head -n 1) || { chosen=1; break; }
    xdotool mousemove --window "$popup" 300 5
    sleep 0.3
    xdotool key ctrl+a
    xdotool type --delay 10 "$names"
    sleep 0.3
    xdotool key ctrl+a ctrl+c
    sleep 0.3
    [ "$(timeout 10 xclip -o -selection clipboard 2>/dev/null)" = "$names" ] || continue
    xdotool key Return
    waitFor 10 sh -c "! xdotool search --onlyvisible --name '^Select Files'" && { chosen=1; break; }
  done
  ((chosen)) || fail "the file popup stayed"
  # File 0 is trace 0 in red, file 1 trace 1 in white.
  shotUntil 30 '(($(pixels "$shot" "$graph" "#FF0000") > 300 && $(pixels "$shot" "$graph" "#FFFFFF") > white0 + 300))' ||
    wrong "Add File plotted red $(pixels "$shot" "$graph" '#FF0000') and white $(pixels "$shot" "$graph" '#FFFFFF') (from $white0) pixels"

  click 105 602                # "Clear Chart"
  click 1165 743               # "Calculate" of LED 0 over the chosen files
  # The band powers 0.5 and 1.0 at positions 1 and 2: one line across the autoscaled graph. Rows that
  # read as nothing would give no sum, a division by 0 and no line.
  shotUntil 30 '(($(pixels "$shot" "$graph" "#FFFF00") > 500))' ||
    wrong "the band power plotted $(pixels "$shot" "$graph" '#FFFF00') yellow pixels"
  endApp "$dir"
  kill "$sim_pid" && wait "$sim_pid" || true
  echo "spectrum panel: measured, chosen files plotted and summed"
}

# ==== 2. the pulse generator: a value with decimals and its saved value ===============================
pulseGenerator() {
  local dir shown line opened main debug stamp saved
  dir=$work/pulses
  prepareApp "$dir" $'[Section]\nKey=DOLMARIN.UIR\nPower=44\nSoftwareName=LocalePulses\n' \
    $'[SAVE]\nO_F_IN0_0=4\nO_D_IN0_1=996\n'
  startSim pulses
  startApp "$dir" LocalePulses
  shown=$(enterText 89 58 12.75) # "Pulse Durration (uS)", a float parameter with the factor 10
  [ "$shown" = "12.75" ] || wrong "the numeric control shows \"$shown\" for 12.75"
  click 59 370                 # "Start"
  waitFor 30 grep -q ' O:' "$dir/transcript.txt" || fail "Start sent nothing"
  line=$(grep ' O:' "$dir/transcript.txt" | tail -n 1 | cut -d' ' -f2-)
  [ "$line" = "O:127,996,-1,0,0,0,0" ] || wrong "Start sent $line"
  # The debug window (F10 in the port list, laid at (33, 401)) stamps each line it shows with the
  # seconds since it opened, "%f" with the point.
  opened=0
  for _ in 1 2 3 4 5; do
    click 123 438              # the port list, which drops down
    sleep 0.5
    xdotool key Escape
    sleep 0.3
    xdotool key F10
    waitFor 5 xdotool search --onlyvisible --name '^Untitled Panel' && opened=1 && break
  done
  ((opened)) || fail "F10 opened no debug window"
  main=$window
  window=$(xdotool search --onlyvisible --name '^Untitled Panel' | head -n 1)
  [ "$(enterText 200 456 V:1)" = V:1 ] || fail "the command field does not take the text typed"
  click 440 456                # "Send"
  waitFor 30 grep -q ' V:1$' "$dir/transcript.txt" || fail "Send sent nothing"
  debug=
  for _ in $(seq 20); do
    debug=$(shownText 308 201)
    [[ $debug == *V1* ]] && break
    sleep 0.5
  done
  stamp='^[0-9]+\.[0-9]{6}  ,    V1Tavenholt LED Light Source$'
  [[ $(printf '%s' "$debug" | grep -m 1 V1) =~ $stamp ]] || wrong "the debug window shows: $debug"
  window=$main
  endApp "$dir"
  saved=$(sed -n '/^\[SAVE\]/,$p' "$dir/app/VQJ_Config.ini" | tr -d '\r')
  [ "$saved" = $'[SAVE]\nO_F_IN0_0=12\nO_D_IN0_1=996' ] || wrong "saved at exit: $saved"
  echo "pulse generator: 12.75 typed, shown, sent and saved; the debug window's time stamps"
  kill "$sim_pid" && wait "$sim_pid" || true
}

# ==== 3. quillotren: its trace log ====================================================================
quillotrenLog() {
  local dir end log when
  dir=$work/quillotren
  mkdir -p "$dir/tmp"
  startSim quillotren
  # The trace log goes to the temporary folder; the port map names the simulator COM44.
  (cd "$dir" && exec env TMPDIR="$dir/tmp" ORRISDECK_PORTS="$(sed -n 2p "$dir/sim.out")" \
    "$app_src/quillotren" >"$dir/app.out" 2>"$dir/app.err") &
  app_pid=$!
  pids+=("$app_pid")
  waitFor 60 xdotool search --onlyvisible --name '^Quillotren' || fail "no quillotren window: $(cat "$dir/app.err")"
  window=$(xdotool search --onlyvisible --name '^Quillotren' | head -n 1)
  typeInto 200 35 COM44        # the port box: Enter opens the port
  waitFor 30 sh -c "grep -q 'COM port opened successfully' '$dir/tmp/'SerialIO*.dmp" || fail "quillotren opened no port"
  typeInto 440 112 V:0         # the send box: Enter sends the line
  waitFor 30 sh -c "grep -q 'AddData' '$dir/tmp/'SerialIO*.dmp" || wrong "quillotren received nothing"
  click 776 541                # "Exit"
  end=$((SECONDS + 60))
  while kill -0 "$app_pid" 2>/dev/null && ((SECONDS < end)); do sleep 0.2; done
  wait "$app_pid" || fail "quillotren ended with $?: $(cat "$dir/app.err")"
  log=$(ls "$dir/tmp/"SerialIO*.dmp)
  [[ $(basename "$log") =~ ^SerialIO[0-9]+_[0-9]+_[0-9]+_[0-9]+\.dmp$ ]] || wrong "trace log name $(basename "$log")"
  # Month/day/year  hour::minute::second, numbers without leading zeros or separators.
  when='[1-9][0-9]?/[1-9][0-9]?/[0-9]{4}  [0-9]{1,2}::[0-9]{1,2}::[0-9]{1,2}'
  tr -d '\r' <"$log" >"$dir/log.txt"
  grep -Eq "^Starting log on computer: .* at $when\$" "$dir/log.txt" || wrong "trace log banner: $(head -n 1 "$dir/log.txt")"
  grep -Eq "^Logging Ended :  at $when\$" "$dir/log.txt" || wrong "trace log end: $(tail -n 2 "$dir/log.txt")"
  grep -E '^\[' "$dir/log.txt" | grep -Ev "^\[[0-9]+\] RCSERIAL:     $when     " >"$dir/bad.txt" &&
    wrong "trace log lines: $(head -n 3 "$dir/bad.txt")"
  grep -Fq 'Current Settings, (Baud Rate 57600; Parity 0; Byte Size 8; Stop Bits 0' "$dir/log.txt" ||
    wrong "trace log settings: $(grep Settings "$dir/log.txt")"
  grep -Eq '^\[[0-9]+\] .*CSerialBuffer : \(tid:[0-9]+\) AddData\(char\*,[0-9]+\) called $' "$dir/log.txt" ||
    wrong "trace log receive: $(grep AddData "$dir/log.txt")"
  echo "quillotren: trace log formats"
}

case "$part" in
  spectrum) spectrumPanel ;;
  pulses) pulseGenerator ;;
  quillotren) quillotrenLog ;;
  all)
    spectrumPanel
    pulseGenerator
    quillotrenLog
    ;;
esac
((failures == 0)) || fail "$failures checks failed"
echo "locale test passed ($part)"
