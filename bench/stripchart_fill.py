#!/usr/bin/env python3
"""The strip chart as its window fills, in the real program.

For each application folder given, one run: the device simulator floods data lines at --rate a
second on a 57600-baud line; orrisdeck, started from a copy of the folder with Morrowick.uir as its
main panel and the simulator's port opened at start, is shown on an X display of its own (Xvfb with
openbox). Once the device is identified, the chart is started ("Graph ON") and the data log switched
on through its file popup, as a user does. Then, for --minutes (default 10, the chart's window), the
GUI thread's CPU time (the process's main thread, /proc/PID/task/PID/stat) and the resident set are
read once a minute. Printed per minute: the GUI thread's share of a core, the process's, the RSS,
and the GUI share as a ratio to the first minute. Several folders run side by side, each with its
own display and simulator, so that they share the machine's load and their figures compare as
ratios within one run. With --shots DIR, each chart is stopped at the end, the same time after it
was started, and a picture of each window is kept.

    bench/stripchart_fill.py --app build/release/app [--app OTHER/app] [--minutes 10] [--rate 21]
"""
import argparse
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

TICK = os.sysconf("SC_CLK_TCK")
PAGE = os.sysconf("SC_PAGE_SIZE")

# Client-area positions (x, y) of what the run clicks, from the panel files: the data-log switch
# LGFILD_1_2_0 of Morrowick.uir, and the run toggle of GraphUI.uir's chart panel, which lies over
# the placeholder GRAPHUI_0_1 at its left and 2 pixels below its top. The window's menu bar lies
# above the panel.
MENU_BAR = 25
DATA_LOG = (670 + 35, MENU_BAR + 18 + 9)
GRAPH_ON = (288 + 200 + 55, MENU_BAR + 37 + 2 + 420 + 14)
# The power field under the LED slider that the program creates after the identification.
POWER = (50, MENU_BAR + 387)
LED_ON = (50, MENU_BAR + 431)


def wait_for(what, seconds, step=0.2):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        value = what()
        if value:
            return value
        time.sleep(step)
    return None


def run(argv, env=None):
    return subprocess.run(argv, env=env, capture_output=True, text=True, check=False)


def thread_cpu(pid, tid):
    with open(f"/proc/{pid}/task/{tid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def process_cpu(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICK


def rss_mb(pid):
    with open(f"/proc/{pid}/statm") as f:
        return int(f.read().split()[1]) * PAGE / 1e6


class Run:
    def __init__(self, name, app, display, com, rate, work):
        self.name, self.app, self.display, self.com, self.rate = name, app, display, com, rate
        self.dir = os.path.join(work, name)
        self.procs = []
        self.env = dict(os.environ, DISPLAY=display)
        self.env.pop("QT_QPA_PLATFORM", None)
        self.window = None
        self.pid = None

    def spawn(self, argv, **kw):
        p = subprocess.Popen(argv, env=kw.pop("env", self.env), **kw)
        self.procs.append(p)
        return p

    def start(self):
        os.makedirs(os.path.join(self.dir, "app", "DATA"))
        shutil.copy2(os.path.join(self.app, "orrisdeck"), os.path.join(self.dir, "app", "orrisdeck"))
        os.symlink(os.path.join(self.app, "libHeliobank.so"), os.path.join(self.dir, "app", "libHeliobank.so"))
        with open(os.path.join(self.dir, "app", "VQJ_Config.ini"), "w") as f:
            f.write("[Section]\nKey=Morrowick.uir\nFirstTime=GetProduct.uir\nMenu=DEFAULTMENU.UIR\n"
                    f"SoftwareName=Orrisdeck\nExposeTime=5\nPower={self.com}\n[SAVE]\n")
        self.spawn(["Xvfb", self.display, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if not wait_for(lambda: run(["xdpyinfo"], self.env).returncode == 0 if shutil.which("xdpyinfo")
                        else os.path.exists(f"/tmp/.X11-unix/X{self.display[1:]}"), 30):
            raise RuntimeError(f"{self.name}: no X display {self.display}")
        self.spawn(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(1)
        sim_out = open(os.path.join(self.dir, "sim.out"), "w")
        self.spawn([os.path.join(self.app, "devicesim"), "--com", str(self.com), "--leds", "1",
                    "--flood", str(self.rate), "--baud", "57600",
                    "--state", os.path.join(self.dir, "sim.state"),
                    "--transcript", os.path.join(self.dir, "transcript.txt")],
                   stdout=sim_out, stderr=subprocess.DEVNULL)
        ports = wait_for(lambda: (open(os.path.join(self.dir, "sim.out")).read().splitlines() + [None, None])[1], 30)
        if not ports:
            raise RuntimeError(f"{self.name}: the simulator did not start")
        env = dict(self.env, ORRISDECK_PORTS=ports, ORRIS_SIM_STATE=os.path.join(self.dir, "sim.state"))
        app = self.spawn([os.path.join(self.dir, "app", "orrisdeck")], env=env, cwd=os.path.join(self.dir, "app"),
                         stdout=open(os.path.join(self.dir, "app.out"), "w"),
                         stderr=open(os.path.join(self.dir, "app.err"), "w"))
        self.pid = app.pid

        def window():
            r = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid)], self.env)
            ids = r.stdout.split()
            return ids[0] if ids else None

        self.window = wait_for(window, 60)
        if not self.window:
            raise RuntimeError(f"{self.name}: no window")
        transcript = os.path.join(self.dir, "transcript.txt")
        if not wait_for(lambda: os.path.exists(transcript) and "E:1" in open(transcript).read(), 60):
            raise RuntimeError(f"{self.name}: the device was not identified")
        time.sleep(1)

    def click(self, x, y):
        run(["xdotool", "mousemove", "--window", self.window, str(x), str(y), "click", "1"], self.env)
        time.sleep(0.5)

    def switch_on(self, power):
        # The LED at some power, so that the device's lines carry values that move.
        self.click(*POWER)
        run(["xdotool", "key", "ctrl+a"], self.env)
        run(["xdotool", "type", "--delay", "20", str(power)], self.env)
        run(["xdotool", "key", "Return"], self.env)
        time.sleep(0.5)
        self.click(*LED_ON)
        self.click(*GRAPH_ON)
        self.chart_on = time.monotonic()
        log = os.path.join(self.dir, "datalog.csv")
        self.click(*DATA_LOG)
        popup = wait_for(lambda: run(["xdotool", "search", "--onlyvisible", "--name", "New log file"],
                                     self.env).stdout.split(), 30)
        if not popup:
            raise RuntimeError(f"{self.name}: no file popup for the data log")
        run(["xdotool", "windowactivate", "--sync", popup[0]], self.env)
        time.sleep(0.5)
        run(["xdotool", "key", "ctrl+a"], self.env)
        run(["xdotool", "type", "--delay", "20", log], self.env)
        run(["xdotool", "key", "Return"], self.env)
        if not wait_for(lambda: os.path.exists(log) and os.path.getsize(log) > 0, 30):
            raise RuntimeError(f"{self.name}: the data log did not start")
        self.log = log

    def sample(self):
        return time.monotonic(), thread_cpu(self.pid, self.pid), process_cpu(self.pid), rss_mb(self.pid)

    def screenshot(self, path):
        run(["import", "-window", self.window or "root", path], self.env)

    def stop(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in reversed(self.procs):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--app", action="append", required=True, help="application folder (repeatable)")
    ap.add_argument("--name", action="append", help="label of each --app, in order")
    ap.add_argument("--minutes", type=float, default=10)
    ap.add_argument("--rate", type=int, default=21, help="data lines a second")
    ap.add_argument("--power", type=int, default=60, help="the LED's power, 0..100")
    ap.add_argument("--period", type=float, default=60, help="seconds per reported row")
    ap.add_argument("--display", type=int, default=140, help="first X display number")
    ap.add_argument("--com", type=int, default=61, help="first COM number")
    ap.add_argument("--shots", help="folder for a screenshot of each window at the end")
    ap.add_argument("--json", help="write the figures to this file")
    args = ap.parse_args()
    names = args.name or []
    names += [f"app{i + 1}" for i in range(len(names), len(args.app))]
    work = tempfile.mkdtemp(prefix="stripchart_fill.")
    runs = [Run(names[i], os.path.abspath(a), f":{args.display + i}", args.com + i, args.rate, work)
            for i, a in enumerate(args.app)]
    rows = {r.name: [] for r in runs}
    try:
        for r in runs:
            r.start()
        for r in runs:
            r.switch_on(args.power)
        last = {r.name: r.sample() for r in runs}
        periods = max(1, round(args.minutes * 60 / args.period))
        start = time.monotonic()
        print("period  " + "  ".join(f"{r.name + ' gui %':>12} {'proc %':>7} {'RSS MB':>7} {'/first':>6}"
                                     for r in runs), flush=True)
        for k in range(1, periods + 1):
            time.sleep(max(0.0, start + k * args.period - time.monotonic()))
            cells = []
            for r in runs:
                now = r.sample()
                t0, gui0, proc0, _ = last[r.name]
                wall = now[0] - t0
                row = {"gui": 100 * (now[1] - gui0) / wall, "proc": 100 * (now[2] - proc0) / wall, "rss": now[3]}
                rows[r.name].append(row)
                last[r.name] = now
                first = rows[r.name][0]["gui"] or float("nan")
                cells.append(f"{row['gui']:12.2f} {row['proc']:7.2f} {row['rss']:7.1f} {row['gui'] / first:6.2f}")
            print(f"{k:6d}  " + "  ".join(cells), flush=True)
        if args.shots:
            # Each chart is stopped ("Graph OFF") the same time after it was started, so that the
            # pictures of several runs show the same span of time and compare.
            os.makedirs(args.shots, exist_ok=True)
            for r in sorted(runs, key=lambda r: r.chart_on):
                time.sleep(max(0.0, r.chart_on + args.minutes * 60 + 5 - time.monotonic()))
                r.click(*GRAPH_ON)
            time.sleep(2)
            for r in runs:
                r.screenshot(os.path.join(args.shots, f"{r.name}.png"))
        print()
        for r in runs:
            g = [row["gui"] for row in rows[r.name]]
            print(f"{r.name}: GUI thread {g[0]:.2f} % in the first period, {sum(g[1:]) / max(1, len(g) - 1):.2f} % "
                  f"mean after it, last/first {g[-1] / g[0] if g[0] else float('nan'):.2f}")
        if len(runs) > 1:
            base = rows[runs[0].name]
            for r in runs[1:]:
                ratio = sum(x["gui"] for x in rows[r.name]) / max(1e-9, sum(x["gui"] for x in base))
                print(f"{r.name} / {runs[0].name}: GUI thread CPU over the run {ratio:.3f}")
        if args.json:
            with open(args.json, "w") as f:
                json.dump(rows, f, indent=1)
    except Exception:
        if args.shots:
            os.makedirs(args.shots, exist_ok=True)
            for r in runs:
                r.screenshot(os.path.join(args.shots, f"{r.name}-failed.png"))
        raise
    finally:
        for r in runs:
            r.stop()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
