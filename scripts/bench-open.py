#!/usr/bin/env python3
"""Whole-program timing of opening a scan: from the start of ptxlabel to its
"Showing N pts" line and to the main window being mapped, on a private Xvfb,
with the process's peak memory (VmHWM) at "Showing" and once the window is
up. Prints min and median of the runs, MB/s of scan text and the core count.
Where CloudCompare is installed (Debian package cloudcompare) it is timed on
the same file in the same run, as a reference, and the ratio is printed.

  scripts/bench-open.py SCAN.ptx [--runs N] [--classes FILE] [--build DIR]

Scans of 10 M points or more: time them while
nothing else loads the machine.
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

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def start_xvfb():
    """A private X server; returns (process, display)."""
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1600x1200x24", "+extension", "GLX",
         "+render", "-nolisten", "tcp", "-noreset"],
        pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as f:
        display = f.readline().strip()
    if not display:
        sys.exit("bench-open: Xvfb did not start")
    return xvfb, ":" + display


def vm_hwm_kb(pid):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return -1


def window_mapped(env, title):
    r = subprocess.run(["xwininfo", "-name", title], env=env, capture_output=True, text=True)
    return r.returncode == 0 and "IsViewable" in r.stdout


def run_ptxlabel(program, scan, classes, env):
    """One start: seconds to "Showing", seconds to the mapped window, VmHWM
    (kB) at both, the shown count."""
    t0 = time.monotonic()
    proc = subprocess.Popen(["stdbuf", "-oL", program, scan, classes], env=env, stdout=subprocess.PIPE,
                            stderr=subprocess.DEVNULL, text=True)
    showing = None
    shown = None
    hwm_showing = -1
    for line in proc.stdout:
        m = re.match(r"Showing (\d+) pts", line)
        if m:
            showing = time.monotonic() - t0
            hwm_showing = vm_hwm_kb(proc.pid)
            shown = int(m.group(1))
            break
    ready = None
    hwm_ready = -1
    if showing is not None:
        while proc.poll() is None:
            if window_mapped(env, scan):
                ready = time.monotonic() - t0
                hwm_ready = vm_hwm_kb(proc.pid)
                break
            time.sleep(0.005)
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    return showing, ready, hwm_showing, hwm_ready, shown


def run_cloudcompare(scan, env):
    """Seconds CloudCompare's own log gives for loading the file ("Processed
    finished in N s"), and the wall time of its silent command-line load."""
    exe = shutil.which("CloudCompare") or shutil.which("cloudcompare")
    if not exe:
        return None
    with tempfile.TemporaryDirectory() as tmp:
        t0 = time.monotonic()
        r = subprocess.run([exe, "-SILENT", "-NO_TIMESTAMP", "-AUTO_SAVE", "OFF", "-O", scan], env=env,
                           capture_output=True, text=True, cwd=tmp)
        wall = time.monotonic() - t0
    m = re.search(r"Processed finished in\s+([0-9.]+)\s*s", r.stdout + r.stderr)
    return (float(m.group(1)) if m else None), wall


def summary(values):
    values = [v for v in values if v is not None]
    if not values:
        return "n/a"
    return f"min {min(values):.3f} s  median {statistics.median(values):.3f} s"


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("scan")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--classes", default=os.path.join(ROOT, "samples", "classes.txt"))
    ap.add_argument("--build", default=os.path.join(ROOT, "build"))
    args = ap.parse_args()
    scan = os.path.abspath(args.scan)
    program = os.path.join(args.build, "app", "ptxlabel")
    size = os.path.getsize(scan)
    cores = len(os.sched_getaffinity(0))
    kind = "labelled (a .lbl lies beside it)" if os.path.exists(scan + ".lbl") else "no label file"
    print(f"{scan}: {size / 1e6:.1f} MB of text, {kind}; {cores} cores; {args.runs} runs")

    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1", QT_QPA_PLATFORM="xcb")
    try:
        subprocess.run(["cat", scan], stdout=subprocess.DEVNULL)  # from the page cache from here on
        results = [run_ptxlabel(program, scan, args.classes, env) for _ in range(args.runs)]
        cc = []
        if shutil.which("CloudCompare") or shutil.which("cloudcompare"):
            cc = [run_cloudcompare(scan, env) for _ in range(max(1, min(args.runs, 3)))]
    finally:
        xvfb.terminate()
        xvfb.wait()

    showing = [r[0] for r in results]
    ready = [r[1] for r in results]
    shown = results[0][4]
    grid = None
    with open(scan) as f:
        rows, cols = int(f.readline()), int(f.readline())
        grid = rows * cols
    print(f"ptxlabel to \"Showing {shown} pts\":   {summary(showing)}   "
          f"({size / 1e6 / min(s for s in showing if s):.0f} MB/s at the best)")
    print(f"ptxlabel to the window mapped:    {summary(ready)}")
    hwm_s = [r[2] for r in results if r[2] > 0]
    hwm_r = [r[3] for r in results if r[3] > 0]
    if hwm_s:
        print(f"VmHWM at \"Showing\": {min(hwm_s) / 1024:.0f} MB = {min(hwm_s) * 1024 / grid:.1f} bytes per grid "
              f"position (min of the runs)")
    if hwm_r:
        print(f"VmHWM with the window up: {min(hwm_r) / 1024:.0f} MB = {min(hwm_r) * 1024 / grid:.1f} bytes per "
              f"grid position")
    if cc:
        processed = [c[0] for c in cc if c and c[0] is not None]
        walls = [c[1] for c in cc if c]
        print(f"CloudCompare \"Processed finished\": {summary(processed)}; its whole silent run: {summary(walls)}")
        if processed:
            print(f"ratio CloudCompare / ptxlabel (to \"Showing\", best of each): "
                  f"{min(processed) / min(s for s in showing if s):.1f}x")
    else:
        print("CloudCompare: not installed (Debian package cloudcompare), no reference timing")


if __name__ == "__main__":
    main()
