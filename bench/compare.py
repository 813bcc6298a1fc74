#!/usr/bin/python3
"""Times the Velmora warp against its peers on the same frames, in one run.

For each frame size (by default 1920x1080x3 and 640x480x3), on one thread
and on all usable CPUs (N):
  core warp          the warp itself as the module runs it: from column-major
                     copies of the frames into a column-major result
                     (bench/velmora_warp_timer --columns), result reused, 1 and
                     N threads, on every path that runs here (VELMORA_PATH's
                     names), their runs alternated; the dispatched path's
                     figures are the core warp of the ratios; also checks
                     that all give the same result bits
  core warp on records  the same through warpFrame on image records: the
                     row route, every record read and written where it lies
  baseline build     with --baseline DIR: the core warp on records (the route
                     every earlier build's timer has) of another build
                     (say, of the previous commit), timed right after this
                     build's in each round, and whether its bits are the same
  OpenCV remap       cv2.remap INTER_CUBIC on the double frame with float32
                     maps, BORDER_TRANSPARENT onto a copy of A (the copy is
                     timed too), 1 and N threads
  SciPy              scipy.ndimage.map_coordinates order 3 per channel, then A
                     wherever the position leaves the frame
  Octave call        W = Velmora(A, B, U, V) end to end in octave-cli (also
                     with B as uint8, and with the same values as doubles), with
                     VELMORA_THREADS=1 and =N (Octave's setenv):
                     through Velmora.oct, Octave's native function, and
                     through the MEX module Velmora.mex (loaded under the
                     name VelmoraMex, as one folder takes one Velmora)
  no-work native     the same call of a native Octave function that does no
                     work and returns a result made as Velmora.oct makes its
                     own (bench/return_frame_native.cpp: uninitialised, large
                     pages asked for, written once, handed over without a
                     copy): the kernel's cost of the result's fresh pages
  no-work MEX        the same call of a MEX function that does no work and
                     returns a new array of the frame's size
                     (bench/return_frame_probe.c, built with mkoctfile): what
                     Octave itself costs any module that returns a frame;
                     built twice: with the output the host fills with zeros
                     (mxCreateNumericArray), and with the output made as the
                     module makes its own (uninitialised, large pages asked
                     for), which leaves only the host's hand-over
  interp2 route      interp2(..., 'cubic') per channel, A where it is NaN:
                     what an Octave user writes without the module
  fresh and reused results  one thread, their runs alternated: the core
                     warp on both routes with its result reused, of fresh
                     pages with 2 MiB pages asked for (as the entries ask),
                     and of fresh 4 KiB pages (velmora_warp_timer --result);
                     velmora.warp (build/python) in C and Fortran order with
                     a new result and, where it takes one, out= a kept one;
                     cv2.remap INTER_CUBIC on the doubles onto a new copy of
                     A and onto a kept array; the Octave call as malloc
                     gives it its result (a block of the previous call's
                     pages where malloc reuses them) and with every result
                     of fresh pages (malloc's mmap threshold fixed at 128 KiB)
The rows are timed in rounds; in each round every row is timed (the median
of --runs runs, the Octave rows' runs alternated call by call), and a row's
figure is its fastest round. A shared machine changes speed within minutes;
the rounds let every row meet its quiet moments.

Then the ratios the targets name, and the peak memory of one Octave call:
the growth of the Octave process's peak resident set during the call (Linux:
the peak is reset through /proc/self/clear_refs just before it, and malloc's
mmap threshold is fixed at 128 KiB so that every buffer of that size or more
is mapped fresh and returned when released; nothing freed earlier can be
reused unseen). It counts the output array, the module's buffers, its
threads' stacks and whatever the host allocates for the call. Beside it, the
heap growth counted by velmora_bench's allocator for the same call through
the stand-in host (when the build has it): the output array and every buffer
of the module, byte for byte.

Run with Debian's python3 (numpy, python3-opencv, python3-scipy):
  /usr/bin/python3 bench/compare.py [--build DIR] [--sizes 1920x1080x3,640x480x3]
      [--threads N] [--runs 7] [--slow-runs 3] [--rounds 3] [--baseline DIR]
  (--width W --height H --channels C names one size instead of --sizes)
DIR is a CMake build folder with bench/velmora_warp_timer and, for the Octave
rows, octave/Velmora.oct and octave-mex/Velmora.mex (target velmora_octave);
by default the newest build*/ folder of the project that has the timer.
"""

import argparse
import csv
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
# Every block of this size or more is mapped fresh (glibc), for the RSS measure.
MALLOC_FIXED = "glibc.malloc.mmap_threshold=131072"


def find_build(explicit):
    if explicit:
        return os.path.abspath(explicit)
    candidates = glob.glob(os.path.join(ROOT, "build*", "bench", "velmora_warp_timer"))
    if not candidates:
        sys.exit("no build folder with bench/velmora_warp_timer; build the target "
                 "velmora_warp_timer or pass --build")
    newest = max(candidates, key=os.path.getmtime)
    return os.path.dirname(os.path.dirname(newest))


def usable_cpus():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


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


def median_times(functions, runs):
    """Median ms of each function, their runs alternated."""
    times = [[] for _ in functions]
    for _ in range(runs):
        for i, function in enumerate(functions):
            start = time.perf_counter()
            function()
            times[i].append(time.perf_counter() - start)
    return [statistics.median(t) * 1e3 for t in times]


class Frames:
    """One size's frames, and the two raw files the timer and Octave read."""

    def __init__(self, folder, width, height, channels):
        self.width, self.height, self.channels = width, height, channels
        self.name = "%dx%dx%d" % (width, height, channels)
        self.a, self.b, self.u, self.v = make_frames(width, height, channels)
        self.record_mib = width * height * channels * 8 / 2**20
        flows = (np.repeat(self.u[..., None], channels, 2),
                 np.repeat(self.v[..., None], channels, 2))
        self.records = os.path.join(folder, "frames_%s.raw" % self.name)
        with open(self.records, "wb") as out:
            np.array([width, height, channels], dtype="<i4").tofile(out)
            for frame in (self.a, self.b) + flows:
                np.ascontiguousarray(frame, dtype="<f8").tofile(out)
        self.columns = os.path.join(folder, "frames_columns_%s.raw" % self.name)
        with open(self.columns, "wb") as out:
            for frame in (self.a, self.b) + flows:
                np.asfortranarray(frame, dtype="<f8").ravel(order="F").tofile(out)


def time_core(build, frames, threads, runs, result_file=None, columns=False, paths="auto"):
    """{threads: median ms} for 1 and N threads of the dispatched path, its
    name, same bits, and {(path, threads): median ms} of every path timed;
    the first result's samples into result_file when given. columns: the
    module's route, from column-major views. paths: "auto" (the dispatched
    path, which any build's timer knows) or "all" (every path that runs
    here, the dispatched one first)."""
    timer = os.path.join(build, "bench", "velmora_warp_timer")
    counts = [1] if threads == 1 else [1, threads]
    command = [timer] + (["--columns"] if columns else [])
    if paths == "all":
        listed = subprocess.run(command + [frames.records, "1", "auto", "1"],
                                capture_output=True, text=True, check=True).stdout
        dispatched = re.search(r"path=(\S+)", listed).group(1)
        every = subprocess.run(command + [frames.records, "1", "all", "1"],
                               capture_output=True, text=True, check=True).stdout
        names = [dispatched] + [name for name in re.findall(r"path=(\S+)", every)
                                if name != dispatched]
        paths = ",".join(names)
    done = subprocess.run(command + [frames.records, str(runs), paths,
                                     ",".join(str(n) for n in counts)] +
                          ([result_file] if result_file else []),
                          capture_output=True, text=True, check=True)
    times, every, first = {}, {}, None
    for line in done.stdout.splitlines():
        fields = dict(re.findall(r"(\w+)=(\S+)", line))
        if "threads" in fields:
            first = first or fields["path"]
            every[(fields["path"], int(fields["threads"]))] = float(fields["median_ms"])
            if fields["path"] == first:
                times[int(fields["threads"])] = float(fields["median_ms"])
    same = re.search(r"same_bits=(\w+)", done.stdout).group(1) == "yes"
    return times, first, same, every


def time_opencv(frames, threads, runs):
    """{threads: median ms} for 1 and N threads."""
    import cv2
    height, width = frames.u.shape
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    map_x = x + frames.u.astype(np.float32)
    map_y = y + frames.v.astype(np.float32)

    def run():
        result = frames.a.copy()
        cv2.remap(frames.b, map_x, map_y, cv2.INTER_CUBIC, dst=result,
                  borderMode=cv2.BORDER_TRANSPARENT)
        return result

    # One thread count at a time: OpenCV may rebuild its pool when it changes.
    times = {}
    for count in [1] if threads == 1 else [1, threads]:
        cv2.setNumThreads(count)
        run()
        times[count] = median_times([run], runs)[0]
    return times


def time_scipy(frames, runs):
    from scipy import ndimage
    a, b, u, v = frames.a, frames.b, frames.u, frames.v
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

    return median_times([run], runs)[0]


OCTAVE_COMMON = r"""
1;
function kb = status_kb(field)
  t = regexp(fileread('/proc/self/status'), [field ':\s*(\d+)'], 'tokens', 'once');
  kb = str2double(t{1});
end
%% threads 0: one thread, VELMORA_THREADS=1 (unset is every CPU)
function use_threads(threads)
  setenv('VELMORA_THREADS', sprintf('%%d', max(threads, 1)));
end
fid = fopen('%(raw)s', 'r');
H = %(height)d; W = %(width)d; C = %(channels)d;
A = reshape(fread(fid, H * W * C, 'double'), [H W C]);
B = reshape(fread(fid, H * W * C, 'double'), [H W C]);
U = reshape(fread(fid, H * W * C, 'double'), [H W C]);
V = reshape(fread(fid, H * W * C, 'double'), [H W C]);
fclose(fid);
%% B as imread gives it (uint8), and the same values as doubles: the classes'
%% call against each other. Each call names its B: 1 B, 2 Bd, 3 B8.
B8 = uint8(round(B * 255)); Bd = double(B8) / 255;
Bs = {B, Bd, B8};
addpath('%(module_dir)s');
addpath('%(probe_dir)s');
%% Each call's function and VELMORA_THREADS; the names print the results.
calls = {%(calls)s};
if any(strcmp(calls(:, 1), 'velmora')) && ~strcmp(which('Velmora'), '%(module_dir)s/Velmora.oct')
  error('Velmora is %%s, not the native module of the build', which('Velmora'));
end
"""

OCTAVE_TIMES = r"""
for k = 1:size(calls, 1)  %% the first calls load the modules
  use_threads(calls{k, 3}); R = calls{k, 2}(A, Bs{calls{k, 4}}, U, V);
end
t = zeros(size(calls, 1), %(runs)d);
for i = 1:%(runs)d
  for k = 1:size(calls, 1)
    use_threads(calls{k, 3});
    tic; R = calls{k, 2}(A, Bs{calls{k, 4}}, U, V); t(k, i) = toc;
  end
end
for k = 1:size(calls, 1)
  printf('%%s_ms=%%.3f\n', calls{k, 1}, 1e3 * median(t(k, :)));
end
%% The module's result bits with and without threads, and through both modules.
if size(calls, 1) > 1 && strcmp(calls{2, 1}, 'velmora_threads')
  use_threads(0); R1 = Velmora(A, B, U, V);
  use_threads(calls{2, 3}); RN = Velmora(A, B, U, V);
  same = isequal(typecast(R1(:), 'uint64'), typecast(RN(:), 'uint64'));
  if exist('VelmoraMex') == 3
    use_threads(0); RM = VelmoraMex(A, B, U, V);
    same = same && isequal(typecast(R1(:), 'uint64'), typecast(RM(:), 'uint64'));
  end
  use_threads(0); R8 = Velmora(A, B8, U, V); RD = Velmora(A, Bd, U, V);
  same = same && isequal(typecast(R8(:), 'uint64'), typecast(RD(:), 'uint64'));
  clear R8 RD
  printf('octave_same_bits=%%s\n', merge(same, 'yes', 'no'));
  clear R1 RN RM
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

OCTAVE_MEMORY = r"""
for k = 1:size(calls, 1)
  use_threads(calls{k, 3}); R = calls{k, 2}(A, Bs{calls{k, 4}}, U, V);
end
growth = zeros(size(calls, 1), 3);
for i = 1:3
  for k = 1:size(calls, 1)
    use_threads(calls{k, 3});
    clear R
    fid = fopen('/proc/self/clear_refs', 'w'); fputs(fid, '5'); fclose(fid);
    before = status_kb('VmRSS');
    R = calls{k, 2}(A, Bs{calls{k, 4}}, U, V);
    growth(k, i) = status_kb('VmHWM') - before;
  end
end
for k = 1:size(calls, 1)
  printf('%%s_kb=%%d\n', calls{k, 1}, max(growth(k, :)));
end
"""


# The no-work functions: result key, function name, source, mkoctfile options.
PROBES = (("probe", "return_frame_probe", "return_frame_probe.c", ["--mex"]),
          ("bare", "return_frame_bare", "return_frame_probe.c",
           ["--mex", "-DUNINITIALISED_OUTPUT"]),
          ("native", "return_frame_native", "return_frame_native.cpp", ["-I" + ROOT]))


def build_probes(folder):
    """The no-work functions built with mkoctfile into `folder`: the result
    keys and function names of those that built."""
    mkoctfile = shutil.which("mkoctfile")
    built = []
    for key, name, source, options in PROBES if mkoctfile else ():
        native = "--mex" not in options
        target = os.path.join(folder, name + (".oct" if native else ".mex"))
        env = dict(os.environ)
        if native:
            # The project's C++ and floating-point flags after mkoctfile's own.
            defaults = subprocess.run([mkoctfile, "-p", "CXXFLAGS"], capture_output=True,
                                      text=True).stdout.strip()
            env["CXXFLAGS"] = defaults + " -std=c++17 -O3 -ffp-contract=off -fno-fast-math"
        done = subprocess.run([mkoctfile] + options +
                              ["-o", target, os.path.join(ROOT, "bench", source)],
                              capture_output=True, text=True, cwd=folder, env=env)
        if done.returncode == 0 and os.path.exists(target):
            built.append((key, name))
    return built


def mex_under_own_name(folder, mex_module):
    """The MEX module copied into `folder` as VelmoraMex.mex (a MEX function
    is named after its file), so that both modules answer in one process;
    None without it."""
    if not mex_module:
        return None
    target = os.path.join(folder, "VelmoraMex.mex")
    shutil.copyfile(mex_module, target)
    return target


def run_octave(folder, frames, module, probes, threads, body, environment=None):
    """Runs the common part and `body` in octave-cli; the key=value fields.
    `module` is Velmora.oct; VelmoraMex.mex in `folder`, when there, is the
    MEX module."""
    calls = []
    if module:
        calls.append("'velmora', @Velmora, 0, 1")
        if threads > 1:
            calls.append("'velmora_threads', @Velmora, %d, 1" % threads)
        calls.append("'velmora_bd', @Velmora, 0, 2")
        calls.append("'velmora_b8', @Velmora, 0, 3")
        if threads > 1:
            calls.append("'velmora_bd_threads', @Velmora, %d, 2" % threads)
            calls.append("'velmora_b8_threads', @Velmora, %d, 3" % threads)
    if os.path.exists(os.path.join(folder, "VelmoraMex.mex")):
        calls.append("'velmora_mex', @VelmoraMex, 0, 1")
        if threads > 1:
            calls.append("'velmora_mex_threads', @VelmoraMex, %d, 1" % threads)
    for key, name in probes:
        calls.append("'%s', @%s, 0, 1" % (key, name))
    script = os.path.join(folder, "compare_run.m")
    with open(script, "w") as out:
        out.write(OCTAVE_COMMON % {
            "raw": frames.columns, "height": frames.height, "width": frames.width,
            "channels": frames.channels,
            "module_dir": os.path.dirname(module) if module else folder,
            "probe_dir": folder,
            "calls": "; ".join(calls)})
        out.write(body)
    env = dict(os.environ)
    env.pop("VELMORA_THREADS", None)
    env.update(environment or {})
    done = subprocess.run(["octave-cli", "--no-gui", "--norc", "--no-history", "--quiet",
                           script], capture_output=True, text=True, env=env)
    fields = dict(re.findall(r"(\w+)=(\S+)", done.stdout))
    if done.returncode != 0 or not fields:
        return None, "octave-cli failed: " + (done.stderr.strip() or done.stdout.strip())
    return fields, None


def time_octave(folder, frames, module, probes, threads, runs, interp_runs):
    if shutil.which("octave-cli") is None:
        return {}, "octave-cli not found"
    fields, problem = run_octave(folder, frames, module, probes, threads,
                                 OCTAVE_TIMES % {"runs": runs, "interp_runs": interp_runs})
    if problem:
        return {}, problem
    times = {key[:-3]: float(value) for key, value in fields.items() if key.endswith("_ms")}
    if "octave_same_bits" in fields:
        times["same_bits"] = fields["octave_same_bits"] == "yes"
    return times, None


def octave_memory(folder, frames, module, probes, threads):
    """{call: peak RSS growth in MiB}, or a problem."""
    if not os.path.exists("/proc/self/clear_refs"):
        return {}, "no /proc/self/clear_refs: the peak RSS cannot be reset"
    fields, problem = run_octave(folder, frames, module, probes, threads, OCTAVE_MEMORY % {},
                                 {"GLIBC_TUNABLES": MALLOC_FIXED})
    if problem:
        return {}, problem
    return {key[:-3]: int(value) / 1024.0 for key, value in fields.items()
            if key.endswith("_kb")}, None


def standin_memory(build, frames, threads):
    """{threads: records} counted by velmora_bench for the stand-in call."""
    bench = os.path.join(build, "bench", "velmora_bench")
    if not os.path.exists(bench):
        return {}
    done = subprocess.run([bench, "--benchmark_filter=^mexFunction/%s/" % frames.name,
                           "--benchmark_min_time=0.000001", "--benchmark_format=csv"],
                          capture_output=True, text=True)
    lines = done.stdout.splitlines()
    start = next((i for i, line in enumerate(lines) if line.startswith("name,")), None)
    counted = {}
    for row in csv.DictReader(lines[start:] if start is not None else []):
        match = re.match(r"mexFunction/[^/]+/(\d+)/", row["name"])
        if match and row.get("peak_records"):
            counted[int(match.group(1))] = float(row["peak_records"])
    return {n: r for n, r in counted.items() if n in (1, threads)}


def cpu_model():
    try:
        with open("/proc/cpuinfo") as info:
            for line in info:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


def parse_sizes(args):
    if args.width or args.height:
        return [(args.width or 1920, args.height or 1080, args.channels)]
    sizes = []
    for item in args.sizes.split(","):
        parts = [int(p) for p in item.lower().split("x")]
        sizes.append(tuple(parts) if len(parts) == 3 else (parts[0], parts[1], 3))
    return sizes


def fastest(rounds, key):
    values = [r[key] for r in rounds if r.get(key) is not None]
    return min(values) if values else None


def measure(build, folder, frames, module, probes, threads, args):
    """One size: each row's fastest round, and any problems."""
    rounds, problems = [], []
    for round_index in range(args.rounds):
        row = {}
        first = round_index == 0 and args.baseline
        ours = os.path.join(folder, "result_build.raw") if round_index == 0 else None
        core, path, same, every = time_core(build, frames, threads, args.runs, ours, columns=True,
                                            paths="all")
        row["core_1"], row["core_n"] = core[1], core.get(threads)
        row["path"], row["same_bits"] = path, same
        for (name, count), ms in every.items():
            row["path_%s_%s" % (name, "1" if count == 1 else "n")] = ms
        records = os.path.join(folder, "result_records.raw") if round_index == 0 else None
        core, _, same, _ = time_core(build, frames, threads, args.runs, records)
        row["records_1"], row["records_n"] = core[1], core.get(threads)
        row["same_bits"] = row["same_bits"] and same
        if records:
            with open(ours, "rb") as a, open(records, "rb") as b:
                row["same_bits"] = row["same_bits"] and a.read() == b.read()
        if args.baseline:
            theirs = os.path.join(folder, "result_baseline.raw") if first else None
            core, _, _, _ = time_core(args.baseline, frames, threads, args.runs, theirs)
            row["baseline_1"], row["baseline_n"] = core[1], core.get(threads)
            if first:
                with open(ours, "rb") as a, open(theirs, "rb") as b:
                    row["baseline_same_bits"] = a.read() == b.read()
        opencv = time_opencv(frames, threads, args.runs)
        row["opencv_1"], row["opencv_n"] = opencv[1], opencv.get(threads)
        row["scipy"] = time_scipy(frames, args.slow_runs)
        octave, problem = time_octave(folder, frames, module, probes, threads, args.runs,
                                      args.slow_runs)
        if problem:
            problems.append(problem)
        row["call_1"] = octave.get("velmora")
        row["call_n"] = octave.get("velmora_threads")
        row["call_bd_1"] = octave.get("velmora_bd")
        row["call_b8_1"] = octave.get("velmora_b8")
        row["call_bd_n"] = octave.get("velmora_bd_threads")
        row["call_b8_n"] = octave.get("velmora_b8_threads")
        row["mex_1"] = octave.get("velmora_mex")
        row["mex_n"] = octave.get("velmora_mex_threads")
        row["probe"] = octave.get("probe")
        row["bare"] = octave.get("bare")
        row["native"] = octave.get("native")
        row["interp2"] = octave.get("interp2")
        row["call_same_bits"] = octave.get("same_bits")
        row.update(time_result_pages(build, folder, frames, module, args.runs))
        rounds.append(row)
    flags = ("path", "same_bits", "call_same_bits", "baseline_same_bits")
    result = {key: fastest(rounds, key) for key in rounds[0] if key not in flags}
    result["path"] = rounds[0]["path"]
    result["same_bits"] = all(r["same_bits"] for r in rounds)
    checked = [r["call_same_bits"] for r in rounds if r["call_same_bits"] is not None]
    result["call_same_bits"] = all(checked) if checked else None
    result["baseline_same_bits"] = rounds[0].get("baseline_same_bits")
    if threads == 1:
        for key in ("core_n", "opencv_n", "call_n", "mex_n", "records_n", "call_bd_n", "call_b8_n") + (("baseline_n",) if args.baseline else ()):
            result[key] = result[key.replace("_n", "_1")]
        for key in [k for k in result if k.startswith("path_") and k.endswith("_1")]:
            result[key[:-1] + "n"] = result[key]
    return result, sorted(set(problems))


# The result's pages of the timer's --result, and their rows' keys.
RESULT_PAGES = (("reused", "reused"), ("fresh", "fresh"), ("fresh-4k", "fresh_4k"))


def huge_pages_setting():
    """The transparent huge pages mode, as /sys names it ("madvise": granted
    where asked for), or why it is unknown."""
    path = "/sys/kernel/mm/transparent_hugepage/enabled"
    try:
        with open(path) as setting:
            text = setting.read().strip()
    except OSError:
        return "unknown (no %s)" % path
    chosen = re.search(r"\[(\w+)\]", text)
    return "%s (%s: %s)" % (chosen.group(1) if chosen else "unknown", path, text)


def python_module(build):
    """The velmora module of the build (build/python), or None."""
    folder = os.path.join(build, "python")
    if not os.path.isdir(os.path.join(folder, "velmora")):
        return None
    if folder not in sys.path:
        sys.path.insert(0, folder)
    try:
        import velmora
    except ImportError:
        return None
    return velmora


OCTAVE_FRESH = r"""
use_threads(0); R = Velmora(A, B, U, V);
t = zeros(1, %(runs)d);
for i = 1:%(runs)d
  use_threads(0); tic; R = Velmora(A, B, U, V); t(i) = toc;
end
printf('velmora_fresh_ms=%%.3f\n', 1e3 * median(t));
"""


def time_result_pages(build, folder, frames, module, runs):
    """One thread: {key: median ms} of the calls with a fresh result and
    with a reused one, each group's runs alternated."""
    times = {}
    if module and shutil.which("octave-cli"):
        fields, _ = run_octave(folder, frames, module, [], 1, OCTAVE_FRESH % {"runs": runs},
                               {"GLIBC_TUNABLES": MALLOC_FIXED})
        if fields and "velmora_fresh_ms" in fields:
            times["call_fresh"] = float(fields["velmora_fresh_ms"])
    timer = os.path.join(build, "bench", "velmora_warp_timer")
    pages = ",".join(name for name, _ in RESULT_PAGES)
    for route, options in (("core", ["--columns"]), ("records", [])):
        done = subprocess.run([timer] + options + ["--result=" + pages, frames.records,
                                                   str(runs), "auto", "1"],
                              capture_output=True, text=True)
        for line in done.stdout.splitlines():
            fields = dict(re.findall(r"(\w+)=(\S+)", line))
            for name, key in RESULT_PAGES:
                if fields.get("result") == name:
                    times["%s_%s" % (route, key)] = float(fields["median_ms"])

    import cv2
    cv2.setNumThreads(1)
    height, width = frames.u.shape
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    map_x, map_y = x + frames.u.astype(np.float32), y + frames.v.astype(np.float32)
    kept = frames.a.copy()

    def remap_fresh():
        result = frames.a.copy()
        cv2.remap(frames.b, map_x, map_y, cv2.INTER_CUBIC, dst=result,
                  borderMode=cv2.BORDER_TRANSPARENT)

    def remap_reused():
        np.copyto(kept, frames.a)
        cv2.remap(frames.b, map_x, map_y, cv2.INTER_CUBIC, dst=kept,
                  borderMode=cv2.BORDER_TRANSPARENT)

    calls = [("opencv_fresh", remap_fresh), ("opencv_reused", remap_reused)]
    velmora = python_module(build)
    if velmora is not None:
        for order, arrays in (("c", (frames.a, frames.b, frames.u, frames.v)),
                              ("f", tuple(np.asfortranarray(x)
                                          for x in (frames.a, frames.b, frames.u, frames.v)))):
            calls.append(("python_%s_fresh" % order,
                          lambda arrays=arrays: velmora.warp(*arrays, threads=1)))
            out = np.empty_like(arrays[1], order=order.upper())
            try:
                velmora.warp(*arrays, threads=1, out=out)
            except TypeError:
                continue  # no out= in this module
            calls.append(("python_%s_reused" % order,
                          lambda arrays=arrays, out=out: velmora.warp(*arrays, threads=1,
                                                                      out=out)))
    for (key, function), ms in zip(calls, median_times([f for _, f in calls], runs)):
        times[key] = ms
    return times


def report_result_pages(r):
    """The rows of time_result_pages, one thread, beside OpenCV's."""
    rows = [
        ("core warp (the module's route), result reused", r.get("core_reused")),
        ("core warp, fresh result, 2 MiB pages asked for", r.get("core_fresh")),
        ("core warp, fresh result, 4 KiB pages", r.get("core_fresh_4k")),
        ("core warp on records, result reused", r.get("records_reused")),
        ("core warp on records, fresh result, 2 MiB pages asked for", r.get("records_fresh")),
        ("core warp on records, fresh result, 4 KiB pages", r.get("records_fresh_4k")),
        ("Octave Velmora.oct call, its result as malloc gives it", r.get("call_1")),
        ("Octave Velmora.oct call, every result of fresh pages", r.get("call_fresh")),
        ("Python velmora.warp, C order, fresh result", r.get("python_c_fresh")),
        ("Python velmora.warp, C order, out= reused", r.get("python_c_reused")),
        ("Python velmora.warp, Fortran order, fresh result", r.get("python_f_fresh")),
        ("Python velmora.warp, Fortran order, out= reused", r.get("python_f_reused")),
        ("OpenCV remap cubic 64F onto a new copy of A", r.get("opencv_fresh")),
        ("OpenCV remap cubic 64F onto a kept array", r.get("opencv_reused")),
    ]
    opencv = r.get("opencv_fresh")
    print("%-56s %10s %8s" % ("fresh and reused results, 1 thread", "ms", "x OpenCV"))
    for name, ms in rows:
        if ms is None:
            print("%-56s %10s %8s" % (name, "-", "-"))
        else:
            print("%-56s %10.1f %8s" % (name, ms, "%.2f" % (ms / opencv) if opencv else "-"))
    if r.get("python_c_fresh") is not None and r.get("python_c_reused") is None:
        print("  (this build's velmora.warp takes no out=: no reused Python rows)")


def ratio(numerator, denominator):
    if numerator is None or denominator is None or denominator == 0:
        return None
    return numerator / denominator


def report(frames, threads, r, memory, memory_problem, counted):
    print()
    print("%s doubles (one record %.1f MiB); N = %d threads" % (frames.name,
                                                                frames.record_mib, threads))
    names = sorted({key[5:-2] for key in r if key.startswith("path_")},
                   key=lambda name: (name != r["path"], name))
    rows = [
        ("core warp (%s path, the dispatched one), 1 thread" % r["path"], r["core_1"]),
        ("core warp, N threads", r["core_n"]),
    ]
    for name in names:
        if name != r["path"]:
            rows += [("core warp on the %s path, 1 thread" % name, r.get("path_%s_1" % name)),
                     ("core warp on the %s path, N threads" % name, r.get("path_%s_n" % name))]
    rows += [
        ("core warp on records, 1 thread", r["records_1"]),
        ("core warp on records, N threads", r["records_n"]),
        ("core warp of the baseline build on records, 1 thread", r.get("baseline_1")),
        ("core warp of the baseline build on records, N threads", r.get("baseline_n")),
        ("OpenCV remap cubic, 1 thread", r["opencv_1"]),
        ("OpenCV remap cubic, N threads", r["opencv_n"]),
        ("SciPy map_coordinates order 3", r["scipy"]),
        ("Octave Velmora.oct call, VELMORA_THREADS=1", r["call_1"]),
        ("Octave Velmora.oct call, VELMORA_THREADS=N", r["call_n"]),
        ("Octave Velmora.oct call, B uint8, VELMORA_THREADS=1", r["call_b8_1"]),
        ("Octave Velmora.oct call, B uint8, VELMORA_THREADS=N", r["call_b8_n"]),
        ("Octave Velmora.oct call, the same B as doubles, 1 thread", r["call_bd_1"]),
        ("Octave Velmora.oct call, the same B as doubles, N threads", r["call_bd_n"]),
        ("Octave Velmora.mex call, VELMORA_THREADS=1", r["mex_1"]),
        ("Octave Velmora.mex call, VELMORA_THREADS=N", r["mex_n"]),
        ("Octave no-work native function, result as Velmora.oct's", r["native"]),
        ("Octave no-work MEX function", r["probe"]),
        ("Octave no-work MEX, output made as the module's", r["bare"]),
        ("Octave interp2 route", r["interp2"]),
    ]
    print("%-56s %10s %8s" % ("", "ms", "x core"))
    for name, ms in rows:
        if ms is None:
            print("%-56s %10s %8s" % (name, "-", "-"))
        else:
            print("%-56s %10.1f %8.2f" % (name, ms, ms / r["core_1"]))
    print("same result bits on 1 and N threads: core warp %s (columns = records), Octave calls "
          "(and .oct = .mex, uint8 B = its doubles) %s"
          % ("yes" if r["same_bits"] else "NO",
             {None: "-", True: "yes", False: "NO"}[r["call_same_bits"]]))
    if r.get("baseline_same_bits") is not None:
        print("same result bits as the baseline build: %s"
              % ("yes" if r["baseline_same_bits"] else "NO"))

    def overhead(call, core, floor="probe"):
        if call is None or r[floor] is None:
            return None
        return ratio(call - r[floor], core)

    # The targets, at the sizes they are set for; elsewhere the ratio alone.
    full_hd = (frames.width, frames.height, frames.channels) == (1920, 1080, 3)
    vga = (frames.width, frames.height, frames.channels) == (640, 480, 3)
    def over_native(call, core):
        if call is None or core is None or r["native"] is None:
            return None
        return ratio(call, core + r["native"])

    paths = []
    if "path_avx512_1" in r and "path_avx2_1" in r:
        paths = [
            ("avx512 path / avx2 path, core warp, 1 thread",
             ratio(r["path_avx512_1"], r["path_avx2_1"]), "<=", 0.7 if full_hd else None),
            ("avx512 path / avx2 path, core warp, N threads",
             ratio(r["path_avx512_n"], r["path_avx2_n"]), "<=", 0.8 if full_hd else None),
            ("avx512 path / OpenCV, 1 thread", ratio(r["path_avx512_1"], r["opencv_1"]), "<=",
             0.85 if full_hd else None),
        ]
    targets = paths + [
        (".oct call / (core warp + no-work native), 1 thread",
         over_native(r["call_1"], r["core_1"]), "<=", 1.1),
        (".oct call / (core warp + no-work native), N threads",
         over_native(r["call_n"], r["core_n"]), "<=", 1.1),
        ("interp2 route / .oct call, one thread", ratio(r["interp2"], r["call_1"]), ">=",
         14.0 if full_hd else None),
        ("interp2 route / .oct call, N threads", ratio(r["interp2"], r["call_n"]), ">=",
         100.0 if full_hd else (40.0 if vga else None)),
        ("interp2 route / .mex call, N threads", ratio(r["interp2"], r["mex_n"]), ">=", None),
        (".mex call / .oct call, 1 thread", ratio(r["mex_1"], r["call_1"]), ">=", None),
        (".mex call / .oct call, N threads", ratio(r["mex_n"], r["call_n"]), ">=", None),
        ("(.mex call - no-work MEX) / core warp, 1 thread", overhead(r["mex_1"], r["core_1"]),
         "<=", 1.3),
        ("(.mex call - no-work MEX) / core warp, N threads", overhead(r["mex_n"], r["core_n"]),
         "<=", None),
        ("(.mex call - no-work MEX as the module's) / core, 1 thread",
         overhead(r["mex_1"], r["core_1"], "bare"), "<=", None),
        ("(.mex call - no-work MEX as the module's) / core, N threads",
         overhead(r["mex_n"], r["core_n"], "bare"), "<=", None),
        ("core warp / baseline build's on records, 1 thread", ratio(r["core_1"], r.get("baseline_1")),
         "<=", None),
        ("core warp / baseline build's on records, N threads", ratio(r["core_n"], r.get("baseline_n")),
         "<=", None),
        ("core warp on records / core warp, 1 thread", ratio(r["records_1"], r["core_1"]),
         "<=", 1.05),
        ("core warp on records / core warp, N threads", ratio(r["records_n"], r["core_n"]),
         "<=", 1.05),
        (".oct call, B uint8 / the same B as doubles, 1 thread",
         ratio(r["call_b8_1"], r["call_bd_1"]), "<=", 1.0),
        (".oct call, B uint8 / the same B as doubles, N threads",
         ratio(r["call_b8_n"], r["call_bd_n"]), "<=", 1.0),
        ("core warp on records / OpenCV, 1 thread",
         ratio(r["records_1"], r["opencv_1"]), "<=", None),
        ("core warp on records / baseline build's, 1 thread",
         ratio(r["records_1"], r.get("baseline_1")), "<=", None),
        ("core warp / OpenCV, 1 thread", ratio(r["core_1"], r["opencv_1"]), "<=",
         1.1 if full_hd else None),
        ("core warp / OpenCV, N threads", ratio(r["core_n"], r["opencv_n"]), "<=",
         1.0 if full_hd else None),
    ]
    print("%-56s %10s %8s" % ("ratio", "", "target"))
    for name, value, sense, target in targets:
        if value is None:
            print("%-56s %10s" % (name, "-"))
            continue
        verdict = ""
        if target is not None:
            met = value >= target if sense == ">=" else value <= target
            verdict = "%s %-5g %s" % (sense, target, "met" if met else "NOT met")
        print("%-56s %9.2fx  %s" % (name, value, verdict))

    bound = 1.0 + 1.5
    print("peak memory of one call beyond its inputs, in records (bound: the output "
          "and 1.5 records = %.1f); beyond the result it returns too, for the calls"
          % bound)
    if memory_problem:
        print("  Octave peak RSS growth: -  %s" % memory_problem)
    # The targets beyond the result, in records: 1 thread, N threads.
    beyond_targets = {"velmora": 0.05, "velmora_threads": 0.25, "velmora_b8": 0.05,
                      "velmora_b8_threads": 0.25}
    for key, label in (("velmora", ".oct call, one thread"), ("velmora_threads", ".oct call, N threads"),
                       ("velmora_b8", ".oct call, B uint8, one thread"),
                       ("velmora_b8_threads", ".oct call, B uint8, N threads"),
                       ("velmora_mex", ".mex call, one thread"),
                       ("velmora_mex_threads", ".mex call, N threads"),
                       ("native", "no-work native function"),
                       ("probe", "no-work MEX function"),
                       ("bare", "no-work MEX, output as the module's")):
        if key not in memory:
            continue
        records = memory[key] / frames.record_mib
        line = "  %-50s %7.1f MiB %6.2f records" % ("Octave peak RSS growth, " + label,
                                                   memory[key], records)
        if key.startswith("velmora"):
            line += ", %5.2f beyond the result" % (records - 1.0)
            if key in beyond_targets:
                line += "  (target <= %g: %s)" % (beyond_targets[key], "met" if records - 1.0
                                                  <= beyond_targets[key] else "NOT met")
        print(line)
    for n, records in sorted(counted.items()):
        label = "1 thread" if n == 1 else "N threads"
        print("  %-62s %17.2f records  (%s)" % (
            "stand-in call, counted allocations, " + label, records,
            "within" if records <= bound else "OVER"))


def report_gradient(build, sizes, threads, args):
    """W with Wx and Wy against W alone on both routes (columns: the hosts';
    rows: records and C-ordered arrays), 1 and N threads, results reused
    (the target: at most 1.6x) and fresh; each the fastest of the rounds'
    medians, the calls alternated in every round."""
    timer = os.path.join(build, "bench", "velmora_gradient_timer")
    counts = "1" if threads == 1 else "1,%d" % threads
    print("W with Wx, Wy against W alone: %s, build %s, the fastest of %d rounds of %d runs"
          % (cpu_model(), build, args.rounds, args.runs))
    for width, height, channels in sizes:
        best = {}
        for _ in range(args.rounds):
            done = subprocess.run([timer, str(width), str(height), str(channels), str(args.runs),
                                   counts], capture_output=True, text=True, check=True)
            for line in done.stdout.splitlines():
                f = dict(re.findall(r"(\w+)=(\S+)", line))
                key = (f["route"], int(f["threads"]), f["results"], f["outputs"])
                best[key] = min(best.get(key, float("inf")), float(f["median_ms"]))
        for route in ("columns", "rows"):
            for n in sorted({key[1] for key in best}):
                for results in ("reused", "fresh"):
                    alone = best[(route, n, results, "W")]
                    both = best[(route, n, results, "W,Wx,Wy")]
                    target = " (target <= 1.6)" if results == "reused" else ""
                    print("%dx%dx%d %-7s %2d threads, results %-6s  W %8.2f ms  W, Wx, Wy %8.2f ms  "
                          "ratio %.2f%s" % (width, height, channels, route, n, results, alone,
                                            both, both / alone, target))
    return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--build", help="CMake build folder (default: newest build*/)")
    parser.add_argument("--sizes", default="1920x1080x3,640x480x3",
                        help="frame sizes WxHxC, comma-separated")
    parser.add_argument("--width", type=int)
    parser.add_argument("--height", type=int)
    parser.add_argument("--channels", type=int, default=3)
    parser.add_argument("--threads", type=int, default=usable_cpus(),
                        help="N, the thread count of the all-threads rows (default: the "
                        "CPUs this process may use)")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--slow-runs", type=int, default=3,
                        help="runs of the SciPy and interp2 rows")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--baseline", help="another build folder whose core warp is timed "
                        "in the same rounds, right after this build's, and compared with it "
                        "(same result bits, ratio)")
    parser.add_argument("--gradient", action="store_true",
                        help="time only W alone against W with Wx and Wy "
                        "(bench/velmora_gradient_timer), results reused and fresh")
    args = parser.parse_args()

    build = find_build(args.build)
    if args.gradient:
        return report_gradient(build, parse_sizes(args), max(1, args.threads), args)
    module = os.path.join(build, "octave", "Velmora.oct")
    module = module if os.path.exists(module) else None
    mex_module = os.path.join(build, "octave-mex", "Velmora.mex")
    mex_module = mex_module if os.path.exists(mex_module) else None
    threads = max(1, args.threads)

    print("Velmora comparison: %s, nproc %d (usable CPUs), build %s"
          % (cpu_model(), usable_cpus(), build))
    print("transparent huge pages: %s" % huge_pages_setting())
    print("each figure: the fastest of %d rounds, each the median of %d runs (%d for SciPy "
          "and interp2)" % (args.rounds, args.runs, args.slow_runs))
    if module is None or mex_module is None:
        print("Octave Velmora rows skipped: no octave/Velmora.oct or octave-mex/Velmora.mex "
              "in %s (build the target velmora_octave)" % build)
    with tempfile.TemporaryDirectory(prefix="velmora-compare-") as folder:
        probes = build_probes(folder)
        mex_under_own_name(folder, mex_module)
        if len(probes) < len(PROBES):
            print("some no-work rows skipped: mkoctfile could not build %s" % ", ".join(
                name for key, name, _, _ in PROBES if key not in dict(probes)))
        for width, height, channels in parse_sizes(args):
            frames = Frames(folder, width, height, channels)
            result, problems = measure(build, folder, frames, module, probes, threads, args)
            memory, memory_problem = ({}, None)
            if shutil.which("octave-cli"):
                memory, memory_problem = octave_memory(folder, frames, module, probes, threads)
            else:
                memory_problem = "octave-cli not found"
            counted = standin_memory(build, frames, threads)
            report(frames, threads, result, memory, memory_problem, counted)
            report_result_pages(result)
            for problem in problems:
                print("  " + problem)
    return 0


if __name__ == "__main__":
    sys.exit(main())
