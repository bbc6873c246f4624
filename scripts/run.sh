#!/usr/bin/env bash
# Installs what is missing, builds what it runs (the two programs, the device simulator, the
# spectrometer and firmware updater stand-ins and the application folder's files), starts the device
# simulator on a pseudo-terminal and runs Orrisdeck connected to it, from a run folder beside the
# application folder (build/release/run). Its configuration is the application folder's
# VQJ_Config.ini with the main panel and the port filled in: without --panel, Morrowick.uir for a
# source with a photo sensor, DINAMIC_LEDS.uir for one without, as the first-run selection chooses.
# The simulator ends when Orrisdeck (and an instance it restarted) has ended; Ctrl+C ends both.
#
# Usage: scripts/run.sh [--panel NAME | --first-run] [--com N] [-- simulator options...]
#   --panel NAME  start this main panel (any letter case), the simulator playing a source it fits:
#                   Morrowick.uir       controller with light sensor   --leds 1
#                   Morrowick-QELD.UIR  its variant                    --leds 1
#                   DINAMIC_LEDS.uir    LEDs without sensor            --leds 4 --no-photosensor
#                   Sindervale.UIR      three fixed LED channels       --leds 3 --no-photosensor
#                                       (with the menu bar MENUSINDERVALE.UIR)
#                   DOLMARIN.UIR        pulse generator                --leds 1 --no-photosensor
#                   MAINUISPECTRA.UIR   two LEDs and a spectrometer    --leds 2 --no-photosensor
#                   TESTOPTIONS.UIR     periodic command W             --leds 2 --no-photosensor
#                 simulator options after -- come after these, so that they win (-- --leds 6)
#   --first-run   the configuration as installed: the first-run panel, on which the port is chosen
#                 by hand and "Save Configuration and Reload" stores the product
#   --com N       the COM number the simulator's pseudo-terminal gets (default 3)
#   after --      options for the simulator (devicesim --help lists them),
#                 e.g. -- --leds 2 --no-photosensor
#                 Without --panel the panel follows them: DINAMIC_LEDS.uir with --no-photosensor,
#                 else Morrowick.uir, with --leds 1 unless --leds is given (the one-LED source
#                 with a photo sensor that Morrowick.uir is made for).
# Where XDG_RUNTIME_DIR is unset (a root shell, a container), the programs get a private runtime
# folder in the run folder, so that Qt does not warn about it at every start.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

first_run=0
com=3
panel_given=
sim_args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --first-run) first_run=1 ;;
    --panel) panel_given=${2:?--panel needs a panel file name}; shift ;;
    --panel=*) panel_given=${1#--panel=} ;;
    --com) com=${2:?--com needs a number}; shift ;;
    --com=*) com=${1#--com=} ;;
    --) shift; sim_args=("$@"); break ;;
    -h|--help) sed -n '2,/^[^#]/{/^#/!q;s/^# \{0,1\}//;p}' "$0"; exit 0 ;;
    *) echo "run.sh: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
menu=
if [ -n "$panel_given" ]; then
  [ "$first_run" -eq 0 ] || { echo "run.sh: --panel and --first-run exclude each other" >&2; exit 2; }
  # The simulator options that make the device a source the panel is made for. Morrowick's panels
  # leave room for the LED row of one LED beside their own controls; the spectrum panel plots one
  # peak per LED of its two; the LED family panel drives three channels of its own.
  case "${panel_given,,}" in
    morrowick.uir) panel=Morrowick.uir; fit=(--leds 1) ;;
    morrowick-qeld.uir) panel=Morrowick-QELD.UIR; fit=(--leds 1) ;;
    dinamic_leds.uir) panel=DINAMIC_LEDS.uir; fit=(--leds 4 --no-photosensor) ;;
    sindervale.uir) panel=Sindervale.UIR; menu=MENUSINDERVALE.UIR; fit=(--leds 3 --no-photosensor) ;;
    dolmarin.uir) panel=DOLMARIN.UIR; fit=(--leds 1 --no-photosensor) ;;
    mainuispectra.uir) panel=MAINUISPECTRA.UIR; fit=(--leds 2 --no-photosensor) ;;
    testoptions.uir) panel=TESTOPTIONS.UIR; fit=(--leds 2 --no-photosensor) ;;
    *)
      echo "run.sh: no main panel $panel_given; the main panels are Morrowick.uir, Morrowick-QELD.UIR," \
        "DINAMIC_LEDS.uir, Sindervale.UIR, DOLMARIN.UIR, MAINUISPECTRA.UIR and TESTOPTIONS.UIR" >&2
      exit 2
      ;;
  esac
  sim_args=("${fit[@]}" ${sim_args[@]+"${sim_args[@]}"})
else
  # The panel the first-run selection would store: Morrowick.uir when the device reports a photo
  # sensor, DINAMIC_LEDS.uir otherwise. Morrowick.uir is made for a one-LED source: its LED row is
  # built beside the panel's own controls, which leave room for one.
  panel=Morrowick.uir
  leds_given=0
  for a in ${sim_args[@]+"${sim_args[@]}"}; do
    case "$a" in
      --no-photosensor) panel=DINAMIC_LEDS.uir ;;
      --leds|--leds=*) leds_given=1 ;;
    esac
  done
  if [ "$panel" = Morrowick.uir ] && [ "$leds_given" -eq 0 ]; then
    sim_args=(--leds 1 ${sim_args[@]+"${sim_args[@]}"})
  fi
fi
case "$com" in
  ''|*[!0-9]*) echo "run.sh: --com needs a number from 1 to 255" >&2; exit 2 ;;
esac

app=$root/build/release/app
run=$root/build/release/run
# One run.sh at a time in the run folder: a second one would delete the first one's transcript,
# state file and configuration, and wait for its Orrisdeck. The lock goes with this script's end;
# the programs it starts do not hold it.
mkdir -p "$run"
exec {run_lock}>>"$run/.run.sh.lock"
if ! flock -n "$run_lock"; then
  holder=$(cat "$run/.run.sh.lock" 2>/dev/null || true)
  echo "run.sh: the run folder $run is in use by another run.sh${holder:+ (process $holder)};" \
    "end that one first" >&2
  exit 1
fi
echo $$ > "$run/.run.sh.lock"

scripts/install-deps.sh {run_lock}>&-
echo "== building what run.sh runs (build/release, target app)"
scripts/build.sh release app {run_lock}>&-

# The run folder holds links to the application folder's files, so that its configuration file and
# spectrum files stay apart from the application folder's own.
cp -alf "$app"/. "$run"/ 2>/dev/null || cp -af "$app"/. "$run"/
mkdir -p "$run/DATA"

sim_out=$run/devicesim.out
# Files written here must not be links into the application folder.
rm -f "$run/VQJ_Config.ini" "$sim_out" "$run/devicesim.transcript" "$run/devicesim.state"
: > "$sim_out"
# In a session of its own, so that Ctrl+C reaches Orrisdeck, which then still talks to the device
# while it shuts down.
setsid "$run/devicesim" --com "$com" --transcript "$run/devicesim.transcript" --state "$run/devicesim.state" \
  "${sim_args[@]}" > "$sim_out" {run_lock}>&- &
sim=$!
stop_sim() {
  kill -TERM "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
}
trap stop_sim EXIT

for _ in $(seq 200); do
  [ "$(wc -l < "$sim_out")" -ge 2 ] && break
  kill -0 "$sim" 2>/dev/null || { echo "run.sh: the device simulator did not start" >&2; exit 1; }
  sleep 0.1
done
port_entry=$(sed -n 2p "$sim_out")
[ -n "$port_entry" ] || { echo "run.sh: the device simulator printed no port" >&2; exit 1; }
echo "Device simulator: $port_entry (transcript $run/devicesim.transcript)"

# The installed configuration (a copy: Orrisdeck writes it); without --first-run with the panel and
# the port filled in, as "Save Configuration and Reload" would store them.
cp "$app/VQJ_Config.ini" "$run/VQJ_Config.ini"
if [ "$first_run" -eq 0 ]; then
  sed -i -e "s/^Key=.*/Key=$panel/" -e "s/^Power=.*/Power=$com/" "$run/VQJ_Config.ini"
  [ -z "$menu" ] || sed -i -e "s/^Menu=.*/Menu=$menu/" "$run/VQJ_Config.ini"
  echo "Panel: $panel, port COM$com"
fi

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display: Orrisdeck runs on Qt's offscreen platform, without a visible window; Ctrl+C ends it."
  export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
fi
# Qt keeps its sockets in a private runtime folder, which a root shell or a container often lacks:
# Qt then warns at every start and falls back to one of its own.
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
  export XDG_RUNTIME_DIR=$run/runtime
  mkdir -p "$XDG_RUNTIME_DIR"
  chmod 0700 "$XDG_RUNTIME_DIR"
fi
export ORRISDECK_PORTS=$port_entry
export ORRIS_SIM_STATE=$run/devicesim.state
cd "$run"
trap 'true' INT # Ctrl+C is Orrisdeck's to handle; this script waits for it to end
status=0
./orrisdeck {run_lock}>&- || status=$?
trap - INT

# "Save Configuration and Reload" starts a new instance and ends this one. The new instance runs in
# a session of its own, out of the terminal's reach: keep the device up while an instance from the
# run folder still runs, and hand it Ctrl+C as a termination request, which ends it as its close box
# does.
instances() {
  find /proc -mindepth 2 -maxdepth 2 -name exe -lname "$run/orrisdeck" 2>/dev/null | cut -d/ -f3 || true
}
end_instances() {
  for pid in $(instances); do
    kill -TERM "$pid" 2>/dev/null || true
  done
}
if [ -n "$(instances)" ]; then
  echo "Orrisdeck restarted (process $(instances | tr '\n' ' ')); Ctrl+C or its window's close box ends it."
  trap end_instances INT
fi
while [ -n "$(instances)" ]; do
  sleep 0.5 || true # Ctrl+C ends the sleep too; the loop waits on until the instance has ended
done
trap - INT
exit "$status"
