#!/usr/bin/python3
"""Times the Velmora warp against its peers on the same frames, in one run.

Rows, each the median of several runs on one frame pair with one flow:
  core warp          warpFrame itself (bench/velmora_warp_timer), result reused
  OpenCV remap       cv2.remap INTER_CUBIC on the double frame with float32
                     maps, BORDER_TRANSPARENT onto a copy of A (the copy is
                     timed too), one thread and all threads
  SciPy              scipy.ndimage.map_coordinates order 3 per channel, then A
                     wherever the position leaves the frame
  Octave Velmora     W = Velmora(A, B, U, V) end to end in octave-cli
  Octave host floor  the same call of a MEX function that does no work and
                     returns a new array of the frame's size
                     (bench/return_frame_probe.c, built with mkoctfile): what
                     Octave itself costs any module that returns a frame
  Octave interp2     interp2(..., 'cubic') per channel, A where it is NaN:
                     what an Octave user writes without the module
Each time is printed with its ratio to the core warp.

Run with Debian's python3 (numpy, python3-opencv, python3-scipy):
  /usr/bin/python3 bench/compare.py [--build DIR] [--width 1920 --height 1080
      --channels 3] [--runs 7]
DIR is a CMake build folder with bench/velmora_warp_timer and, for the Octave
rows, octave/Velmora.mex (target velmora_octave); by default the newest
build*/ folder of the project that has the timer.
"""

import argparse
import glob
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def find_build(explicit):
    if explicit:
        return os.path.abspath(explicit)
    candidates = glob.glob(os.path.join(ROOT, "build*", "bench", "velmora_warp_timer"))
    if not candidates:
        sys.exit("no build folder with bench/velmora_warp_timer; build the target "
                 "velmora_warp_timer or pass --build")
    newest = max(candidates, key=os.path.getmtime)
    return os.path.dirname(os.path.dirname(newest))


def make_frames(width, height, channels):
    """Smooth frames and a smooth flow that leaves the frame at its borders
    (a slight zoom plus a wave of a few pixels), as the benchmarks use."""
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    c = np.arange(channels, dtype=np.float64).reshape(1, 1, channels)
    xs, ys = x[..., None], y[..., None]
    b = 0.5 + 0.4 * np.sin(0.05 * xs + 0.03 * ys + c) * np.cos(0.021 * ys - 0.04 * xs + 2 * c)
    a = 0.25 + 1e-4 * xs + 1e-5 * ys + 0.1 * c
    cx, cy = 0.5 * (width - 1), 0.5 * (height - 1)
    u = 0.02 * (x - cx) + 3.0 * np.sin(0.013 * y + 0.007 * x)
    v = 0.02 * (y - cy) + 2.5 * np.cos(0.011 * x - 0.005 * y)
    return a, b, u, v


def median_time(function, runs):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        function()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1e3


def time_core(build, folder, a, b, u, v, runs):
    timer = os.path.join(build, "bench", "velmora_warp_timer")
    height, width, channels = b.shape
    path = os.path.join(folder, "frames.raw")
    with open(path, "wb") as out:
        np.array([width, height, channels], dtype="<i4").tofile(out)
        for frame in (a, b, np.repeat(u[..., None], channels, 2),
                      np.repeat(v[..., None], channels, 2)):
            np.ascontiguousarray(frame, dtype="<f8").tofile(out)
    command = [timer, path, str(runs)]
    if os.path.exists("/usr/bin/time"):
        command = ["/usr/bin/time", "-v"] + command
    done = subprocess.run(command, capture_output=True, text=True, check=True)
    fields = dict(re.findall(r"(\w+)=(\S+)", done.stdout))
    peak = re.search(r"Maximum resident set size \(kbytes\): (\d+)", done.stderr)
    return float(fields["median_ms"]), fields["path"], (int(peak.group(1)) if peak else None)


def time_opencv(a, b, u, v, threads, runs):
    import cv2
    height, width = u.shape
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    map_x = x + u.astype(np.float32)
    map_y = y + v.astype(np.float32)
    cv2.setNumThreads(threads)

    def run():
        result = a.copy()
        cv2.remap(b, map_x, map_y, cv2.INTER_CUBIC, dst=result,
                  borderMode=cv2.BORDER_TRANSPARENT)
        return result

    run()
    return median_time(run, runs)


def time_scipy(a, b, u, v, runs):
    from scipy import ndimage
    height, width, channels = b.shape
    y, x = np.mgrid[0:height, 0:width].astype(np.float64)
    rows, columns = y + v, x + u
    outside = (columns < 0) | (columns > width - 1) | (rows < 0) | (rows > height - 1)

    def run():
        result = np.empty_like(b)
        for c in range(channels):
            result[..., c] = ndimage.map_coordinates(b[..., c], [rows, columns], order=3,
                                                     mode="nearest")
        result[outside] = a[outside]
        return result

    return median_time(run, runs)


OCTAVE_SCRIPT = r"""
1;
function ms = median_call_ms(f, runs, A, B, U, V)
  R = f(A, B, U, V);  %% the first call loads the module
  t = zeros(1, runs);
  for i = 1:runs
    tic; R = f(A, B, U, V); t(i) = toc;
  end
  ms = 1e3 * median(t);
end
fid = fopen('%(raw)s', 'r');
H = %(height)d; W = %(width)d; C = %(channels)d;
A = reshape(fread(fid, H * W * C, 'double'), [H W C]);
B = reshape(fread(fid, H * W * C, 'double'), [H W C]);
U = reshape(fread(fid, H * W * C, 'double'), [H W C]);
V = reshape(fread(fid, H * W * C, 'double'), [H W C]);
fclose(fid);
if %(with_module)d
  addpath('%(module_dir)s');
  printf('velmora_ms=%%.3f\n', median_call_ms(@Velmora, %(runs)d, A, B, U, V));
end
if %(with_probe)d
  addpath('%(probe_dir)s');
  printf('floor_ms=%%.3f\n', median_call_ms(@return_frame_probe, %(runs)d, A, B, U, V));
end
t = zeros(1, %(interp_runs)d);
for i = 1:%(interp_runs)d
  tic;
  [X, Y] = meshgrid(1:W, 1:H);
  R = zeros(H, W, C);
  for c = 1:C
    P = interp2(B(:, :, c), X + U(:, :, c), Y + V(:, :, c), 'cubic');
    F = A(:, :, c);
    P(isnan(P)) = F(isnan(P));
    R(:, :, c) = P;
  end
  t(i) = toc;
end
printf('interp2_ms=%%.3f\n', 1e3 * median(t));
"""


def build_probe(folder):
    """The do-nothing MEX function, built with mkoctfile; None without it."""
    mkoctfile = shutil.which("mkoctfile")
    if mkoctfile is None:
        return None
    target = os.path.join(folder, "return_frame_probe.mex")
    done = subprocess.run([mkoctfile, "--mex", "-o", target,
                           os.path.join(ROOT, "bench", "return_frame_probe.c")],
                          capture_output=True, text=True, cwd=folder)
    return target if done.returncode == 0 and os.path.exists(target) else None


def time_octave(module, folder, a, b, u, v, runs, interp_runs):
    octave = shutil.which("octave-cli")
    if octave is None:
        return None, None, None, "octave-cli not found"
    probe = build_probe(folder)
    height, width, channels = b.shape
    raw = os.path.join(folder, "frames_columns.raw")
    with open(raw, "wb") as out:
        for frame in (a, b, np.repeat(u[..., None], channels, 2),
                      np.repeat(v[..., None], channels, 2)):
            np.asfortranarray(frame, dtype="<f8").ravel(order="F").tofile(out)
    script = os.path.join(folder, "compare_run.m")
    with open(script, "w") as out:
        out.write(OCTAVE_SCRIPT % {
            "raw": raw, "height": height, "width": width, "channels": channels,
            "with_module": 1 if module else 0,
            "module_dir": os.path.dirname(module) if module else "",
            "with_probe": 1 if probe else 0,
            "probe_dir": os.path.dirname(probe) if probe else "",
            "runs": runs, "interp_runs": interp_runs})
    done = subprocess.run([octave, "--no-gui", "--norc", "--no-history", "--quiet", script],
                          capture_output=True, text=True)
    fields = dict(re.findall(r"(\w+)=(\S+)", done.stdout))
    if "interp2_ms" not in fields:
        return None, None, None, "octave-cli failed: " + (done.stderr.strip() or
                                                          done.stdout.strip())
    velmora = float(fields["velmora_ms"]) if "velmora_ms" in fields else None
    floor = float(fields["floor_ms"]) if "floor_ms" in fields else None
    return velmora, floor, float(fields["interp2_ms"]), None


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", help="CMake build folder (default: newest build*/)")
    parser.add_argument("--width", type=int, default=1920)
    parser.add_argument("--height", type=int, default=1080)
    parser.add_argument("--channels", type=int, default=3)
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--slow-runs", type=int, default=3,
                        help="runs of the SciPy and interp2 rows")
    args = parser.parse_args()

    build = find_build(args.build)
    module = os.path.join(build, "octave", "Velmora.mex")
    if not os.path.exists(module):
        module = None
    a, b, u, v = make_frames(args.width, args.height, args.channels)
    threads = os.cpu_count() or 1

    rows = []
    with tempfile.TemporaryDirectory(prefix="velmora-compare-") as folder:
        core, path, peak_kb = time_core(build, folder, a, b, u, v, args.runs)
        rows.append(("core warp (%s path)" % path, core))
        rows.append(("OpenCV remap cubic, 1 thread", time_opencv(a, b, u, v, 1, args.runs)))
        rows.append(("OpenCV remap cubic, %d threads" % threads,
                     time_opencv(a, b, u, v, threads, args.runs)))
        rows.append(("SciPy map_coordinates order 3", time_scipy(a, b, u, v, args.slow_runs)))
        velmora, floor, interp, problem = time_octave(module, folder, a, b, u, v, args.runs,
                                                      args.slow_runs)
        if problem:
            rows.append(("Octave Velmora(A, B, U, V)", None, problem))
            rows.append(("Octave host floor (no-work MEX)", None, problem))
            rows.append(("Octave interp2 'cubic' per channel", None, problem))
        else:
            rows.append(("Octave Velmora(A, B, U, V)", velmora,
                         None if module else "skipped: no octave/Velmora.mex in " + build +
                         " (build the target velmora_octave)"))
            rows.append(("Octave host floor (no-work MEX)", floor,
                         None if floor is not None else "skipped: mkoctfile could not build "
                         "bench/return_frame_probe.c"))
            rows.append(("Octave interp2 'cubic' per channel", interp))

    print("Velmora comparison: %dx%dx%d doubles, %s, %d logical CPUs (nproc), build %s"
          % (args.width, args.height, args.channels, cpu_model(), threads, build))
    if peak_kb:
        frame_mb = args.width * args.height * args.channels * 8 / 2**20
        print("core timer peak RSS %.0f MiB (one record is %.1f MiB)" % (peak_kb / 1024.0,
                                                                       frame_mb))
    print("%-40s %12s %12s" % ("", "median ms", "x core"))
    for row in rows:
        name, ms = row[0], row[1]
        note = row[2] if len(row) > 2 else None
        if ms is None:
            print("%-40s %12s %12s  %s" % (name, "-", "-", note or ""))
        else:
            print("%-40s %12.1f %12.2f" % (name, ms, ms / core))
    if velmora and interp:
        print("interp2 route / Octave Velmora call: %.1fx" % (interp / velmora))
    return 0


if __name__ == "__main__":
    sys.exit(main())
