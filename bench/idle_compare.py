#!/usr/bin/env python3
"""Orrisdeck idle, beside two threads that sleep 50 ms in a loop.

Starts, for each application folder given (--app LABEL=DIR, default build/release/app), the
device simulator on a pseudo-terminal and Orrisdeck connected to it with Morrowick.uir (one LED,
photo sensor, the poll every second), on Qt's offscreen platform or on an X display; beside them
the anchor (bench_idle_anchor: two threads, each sleeping 50 ms in a loop). Once every program has
identified its device and settled, it measures all of them side by side in rounds of --seconds:
CPU time (utime + stime of /proc/PID/task/TID/stat) and wake-ups (voluntary_ctxt_switches of
/proc/PID/task/TID/status), per thread and in all, and prints them as a share of one core, per
second and as ratios to the anchor of the same round. The time on a core that the scheduler
counts in nanoseconds (/proc/PID/task/TID/schedstat) comes beside them: the tick-based figures of a
thread that runs a few microseconds at a time are samples.

The threads are named by what they run, from one backtrace of every thread (gdb, taken before the
rounds, if gdb is installed): send, receive, port reader, user-interface; the others by their
thread name.

    bench/idle_compare.py                                   # build/release/app, 3 rounds of 60 s
    bench/idle_compare.py --app before=build/before/app --app after=build/release/app
    bench/idle_compare.py --rounds 5 --seconds 60 --cpus 0-3 --display :71
    bench/idle_compare.py --offset-anchor 25     # and two sleepers that wake 25 ms apart
    bench/idle_compare.py --xvfb 81 --app before=... --app after=...   # an X display each
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

CLK_TCK = os.sysconf("SC_CLK_TCK")
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def parse_cpus(text):
    cpus = set()
    for part in text.split(","):
        if "-" in part:
            lo, hi = part.split("-")
            cpus.update(range(int(lo), int(hi) + 1))
        else:
            cpus.add(int(part))
    return cpus


def read_thread(pid, tid):
    """(name, cpu ticks, voluntary switches, ns on a core) of one thread, or None once it has gone."""
    base = f"/proc/{pid}/task/{tid}"
    try:
        with open(base + "/stat") as f:
            stat = f.read()
        with open(base + "/status") as f:
            status = f.read()
    except OSError:
        return None
    try:
        with open(base + "/schedstat") as f:
            run_ns = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        run_ns = 0
    name = stat[stat.index("(") + 1:stat.rindex(")")]
    fields = stat[stat.rindex(")") + 2:].split()
    ticks = int(fields[11]) + int(fields[12])  # utime, stime
    m = re.search(r"^voluntary_ctxt_switches:\s+(\d+)", status, re.M)
    return name, ticks, int(m.group(1)) if m else 0, run_ns


def snapshot(pid):
    """Per thread (name, ticks, switches), and the whole process's ticks (ended threads too)."""
    threads = {}
    try:
        tids = os.listdir(f"/proc/{pid}/task")
    except OSError:
        return None, None
    for tid in tids:
        t = read_thread(pid, int(tid))
        if t is not None:
            threads[int(tid)] = t
    with open(f"/proc/{pid}/stat") as f:
        stat = f.read()
    fields = stat[stat.rindex(")") + 2:].split()
    return threads, int(fields[11]) + int(fields[12])


# Functions whose presence in a thread's backtrace names the thread.
ROLES = [
    ("DataAcqThreadInFunction", "send"),
    ("DataAcqThreadOutFunction", "receive"),
    ("DataAcqThreadSpectraWork", "spectrum"),
    ("ComPort::run", "port reader"),
    ("workerLoop", "pool, idle"),
]


def thread_roles(pid):
    """tid -> role from one backtrace of every thread; empty without gdb."""
    gdb = shutil.which("gdb")
    if gdb is None:
        return {}
    try:
        out = subprocess.run([gdb, "-p", str(pid), "-batch", "-nx", "-ex", "thread apply all bt"],
                             capture_output=True, text=True, timeout=120).stdout
    except (subprocess.TimeoutExpired, OSError):
        return {}
    roles = {}
    for block in re.split(r"\n(?=Thread \d+ )", out):
        m = re.match(r"Thread \d+ \(Thread 0x[0-9a-f]+ \(LWP (\d+)\)", block)
        if not m:
            continue
        tid = int(m.group(1))
        for fn, role in ROLES:
            if fn in block:
                roles[tid] = role
                break
    roles[pid] = "user-interface"
    return roles


class Contender:
    def __init__(self, label, pid):
        self.label = label
        self.pid = pid
        self.roles = {}
        self.procs = []

    def role(self, tid, name):
        if tid in self.roles:
            return self.roles[tid]
        if tid == self.pid:
            return "main"
        return name


def start_display(number, procs):
    """Xvfb on :number with a window manager, as a user's desktop gives the window the focus."""
    socket = f"/tmp/.X11-unix/X{number}"
    if os.path.exists(socket):
        sys.exit(f"idle_compare: display :{number} is taken")
    procs.append(subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
    deadline = time.monotonic() + 20
    while not os.path.exists(socket):
        if time.monotonic() > deadline:
            sys.exit(f"idle_compare: Xvfb :{number} did not start")
        time.sleep(0.1)
    wm = shutil.which("openbox")
    if wm:
        procs.append(subprocess.Popen([wm], env={**os.environ, "DISPLAY": f":{number}"},
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True))
        time.sleep(1)
    return f":{number}"


def start_orrisdeck(label, app, com, work, env_base, procs):
    run = os.path.join(work, label)
    os.makedirs(run)
    for entry in os.listdir(app):
        src = os.path.join(app, entry)
        dst = os.path.join(run, entry)
        if os.path.isdir(src):
            shutil.copytree(src, dst, symlinks=True)
        else:
            shutil.copy2(src, dst)
    os.makedirs(os.path.join(run, "DATA"), exist_ok=True)
    with open(os.path.join(app, "VQJ_Config.ini")) as f:
        ini = f.read()
    ini = re.sub(r"(?m)^Key=.*$", "Key=Morrowick.uir", ini)
    ini = re.sub(r"(?m)^Power=.*$", f"Power={com}", ini)
    with open(os.path.join(run, "VQJ_Config.ini"), "w") as f:
        f.write(ini)
    transcript = os.path.join(run, "devicesim.transcript")
    sim = subprocess.Popen([os.path.join(run, "devicesim"), "--com", str(com), "--leds", "1",
                            "--transcript", transcript, "--state", os.path.join(run, "devicesim.state")],
                           stdout=subprocess.PIPE, text=True, start_new_session=True)
    procs.append(sim)
    sim.stdout.readline()
    entry = sim.stdout.readline().strip()
    if not entry.startswith(f"COM{com}="):
        sys.exit(f"idle_compare: the device simulator printed no port for {label}")
    env = dict(env_base)
    env["ORRISDECK_PORTS"] = entry
    env["ORRIS_SIM_STATE"] = os.path.join(run, "devicesim.state")
    runtime = os.path.join(run, "runtime")
    os.makedirs(runtime, mode=0o700, exist_ok=True)
    env["XDG_RUNTIME_DIR"] = runtime
    log = open(os.path.join(run, "orrisdeck.log"), "w")
    prog = subprocess.Popen([os.path.join(run, "orrisdeck")], cwd=run, env=env, stdout=log,
                            stderr=subprocess.STDOUT, start_new_session=True)
    procs.append(prog)
    return prog, transcript


def wait_identified(transcript, prog, label, timeout=60):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if prog.poll() is not None:
            sys.exit(f"idle_compare: {label} ended early ({prog.returncode})")
        try:
            with open(transcript) as f:
                if re.search(r"\bE:1", f.read()):
                    return
        except OSError:
            pass
        time.sleep(0.2)
    sys.exit(f"idle_compare: {label} did not identify its device within {timeout} s")


def measure(contenders, seconds):
    before = {c.label: snapshot(c.pid) for c in contenders}
    t0 = time.monotonic()
    time.sleep(seconds)
    elapsed = time.monotonic() - t0
    after = {c.label: snapshot(c.pid) for c in contenders}
    result = {}
    for c in contenders:
        (th0, total0), (th1, total1) = before[c.label], after[c.label]
        if th1 is None:
            sys.exit(f"idle_compare: {c.label} has ended")
        threads = {}
        for tid, (name, ticks, sw, ns) in th1.items():
            _, ticks0, sw0, ns0 = th0.get(tid, (name, 0, 0, 0))
            role = c.role(tid, name)
            acc = threads.setdefault(role, [0.0, 0.0, 0.0])
            acc[0] += (ticks - ticks0) / CLK_TCK / elapsed * 100
            acc[1] += (sw - sw0) / elapsed
            acc[2] += (ns - ns0) / 1e9 / elapsed * 100
        total_cpu = (total1 - total0) / CLK_TCK / elapsed * 100
        total_wake = sum(v[1] for v in threads.values())
        total_run = sum(v[2] for v in threads.values())
        result[c.label] = (total_cpu, total_wake, threads, total_run)
    return result


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--app", action="append", metavar="LABEL=DIR",
                    help="an application folder to measure (repeatable; default orrisdeck=build/release/app)")
    ap.add_argument("--anchor", default=os.path.join(ROOT, "build/release/bench/bench_idle_anchor"))
    ap.add_argument("--offset-anchor", type=int, metavar="MS",
                    help="also measure the anchor with its second thread started MS ms after the first "
                         "(they then wake apart); the ratios stay to the anchor whose threads wake together")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--seconds", type=float, default=60)
    ap.add_argument("--settle", type=float, default=10, help="seconds after identification before the rounds")
    ap.add_argument("--display", help="an X display to show the windows on (default: Qt offscreen)")
    ap.add_argument("--xvfb", type=int, metavar="N",
                    help="a display of its own for each program, :N, :N+1, ... (Xvfb, with openbox where "
                         "installed): on one display only the window on top has the focus, whose text "
                         "cursor blinks")
    ap.add_argument("--cpus", help="pin every program to these cores, e.g. 0-3")
    ap.add_argument("--com", type=int, default=61, help="the first COM number (one per application)")
    args = ap.parse_args()

    apps = []
    for spec in args.app or [f"orrisdeck={os.path.join(ROOT, 'build/release/app')}"]:
        label, _, folder = spec.partition("=")
        if not folder:
            label, folder = os.path.basename(os.path.normpath(spec)), spec
        apps.append((label, os.path.abspath(folder)))
    if args.cpus:
        os.sched_setaffinity(0, parse_cpus(args.cpus))  # the children inherit it

    env = {k: v for k, v in os.environ.items() if not k.startswith("ORRIS")}
    if args.display:
        env["DISPLAY"] = args.display
        env.pop("QT_QPA_PLATFORM", None)
    else:
        env["QT_QPA_PLATFORM"] = "offscreen"

    procs = []
    work = tempfile.mkdtemp(prefix="idle_compare.")
    try:
        anchor = subprocess.Popen([args.anchor], start_new_session=True)
        procs.append(anchor)
        contenders = [Contender("anchor", anchor.pid)]
        if args.offset_anchor is not None:
            apart = subprocess.Popen([args.anchor, "--offset-ms", str(args.offset_anchor)], start_new_session=True)
            procs.append(apart)
            contenders.append(Contender(f"anchor+{args.offset_anchor}ms", apart.pid))
        started = []
        for i, (label, folder) in enumerate(apps):
            app_env = env
            if args.xvfb is not None:
                app_env = dict(env, DISPLAY=start_display(args.xvfb + i, procs))
                app_env.pop("QT_QPA_PLATFORM", None)
            prog, transcript = start_orrisdeck(label, folder, args.com + i, work, app_env, procs)
            started.append((label, prog, transcript))
        for label, prog, transcript in started:
            wait_identified(transcript, prog, label)
        time.sleep(args.settle)
        for label, prog, _ in started:
            c = Contender(label, prog.pid)
            c.roles = thread_roles(prog.pid)
            contenders.append(c)
        time.sleep(2)  # the attach's own wake-ups out of the way
        uptime = os.getloadavg()
        print(f"# {len(contenders)} programs side by side, {args.rounds} rounds of {args.seconds:g} s, "
              f"{'a display each from :' + str(args.xvfb) if args.xvfb is not None else 'display ' + args.display if args.display else 'Qt offscreen'}"
              f"{', cores ' + args.cpus if args.cpus else ''}; load average {uptime[0]:.1f}")
        rounds = []
        for r in range(args.rounds):
            res = measure(contenders, args.seconds)
            rounds.append(res)
            a_cpu = res["anchor"][0]
            line = [f"round {r + 1}:"]
            for c in contenders:
                cpu, wake = res[c.label][:2]
                ratio = f" {cpu / a_cpu:.2f}x" if c.label != "anchor" and a_cpu > 0 else ""
                line.append(f"{c.label} {cpu:.3f} % {wake:.1f}/s{ratio}")
            print("  ".join(line), flush=True)

        print()
        print("| program | thread | CPU %, rounds | wake-ups/s, rounds | CPU % median | wake-ups/s median "
              "| on a core %, median |")
        print("|---|---|---|---|---:|---:|---:|")
        for c in contenders:
            roles = []
            for res in rounds:
                for role in res[c.label][2]:
                    if role not in roles:
                        roles.append(role)
            rows = [("all", [res[c.label][0] for res in rounds], [res[c.label][1] for res in rounds],
                     [res[c.label][3] for res in rounds])]
            for role in roles:
                per = [res[c.label][2].get(role, [0, 0, 0]) for res in rounds]
                cpus, wakes, runs = [p[0] for p in per], [p[1] for p in per], [p[2] for p in per]
                if max(cpus) == 0 and max(wakes) < 0.05:
                    continue  # asleep throughout
                rows.append((role, cpus, wakes, runs))
            rows[1:] = sorted(rows[1:], key=lambda row: -statistics.median(row[1]))
            for role, cpus, wakes, runs in rows:
                print(f"| {c.label} | {role} | {' '.join(f'{x:.3f}' for x in cpus)} | "
                      f"{' '.join(f'{x:.1f}' for x in wakes)} | {statistics.median(cpus):.3f} | "
                      f"{statistics.median(wakes):.1f} | {statistics.median(runs):.3f} |")
        print()
        print("| program | CPU / anchor, per round | median | wake-ups / anchor, median "
              "| on a core / anchor, median |")
        print("|---|---|---:|---:|---:|")
        for c in contenders[1:]:
            ratios = [res[c.label][0] / res["anchor"][0] for res in rounds if res["anchor"][0] > 0]
            wr = [res[c.label][1] / res["anchor"][1] for res in rounds if res["anchor"][1] > 0]
            rr = [res[c.label][3] / res["anchor"][3] for res in rounds if res["anchor"][3] > 0]
            if ratios:
                print(f"| {c.label} | {' '.join(f'{x:.2f}' for x in ratios)} | {statistics.median(ratios):.2f}x | "
                      f"{statistics.median(wr):.2f}x | {statistics.median(rr) if rr else 0:.2f}x |")
    finally:
        for p in reversed(procs):
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in reversed(procs):
            try:
                p.wait(timeout=10)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
