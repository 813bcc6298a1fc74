#!/usr/bin/python3
"""velmora.warp beside what Python users have, on the same frames, in one run.

For each frame size (by default 1920x1080x3 and 640x480x3: float64 frames and
flows in C order, the frames of bench/compare.py), on one thread and on all
usable CPUs (N):
  velmora.warp         the default call (threads=None: N here) and threads=1,
                       on C-order arrays (the interleaved route) and on
                       Fortran-order ones (the host's route)
  OpenCV remap         cv2.remap INTER_CUBIC with float32 maps made from the
                       flow (x + u, y + v), BORDER_TRANSPARENT onto a copy of
                       A (the copy timed too), cv2.setNumThreads(1) and N
  SciPy                scipy.ndimage.map_coordinates(order=3) per channel, A
                       where the position leaves the frame; SciPy has one
                       thread only
  PyTorch              grid_sample(mode='bicubic', align_corners=True) in
                       float64 on the (1, C, H, W) view of B, padding_mode
                       'border' (taps clamped, as the warp clamps), with the grid
                       (2 (x + u) / (W - 1) - 1, 2 (y + v) / (H - 1) - 1),
                       then A where the position leaves the frame;
                       torch.set_num_threads(1) and N
Then velmora.warp's own call forms, on one thread and on N: 256 calls on
64x64x3 frames one by one, the same 256 frames as one batch (N, H, W, C)
with one (N, H, W, 2) flow, and one call on a 1024x1024x3 frame (the same
element count); and at 1920x1080x3 the call that allocates its result
beside the one that fills out=. --calls-only runs these alone.
Maps and grids are made before the timing (velmora needs none). Rows are
timed in rounds, each row's figure the median of --runs runs, and the
fastest round counts. Then, per peer, the largest absolute difference from
velmora.warp over the pixels it samples inside B, and why they differ; and
the memory one velmora.warp call holds beyond its inputs and result (the
growth of a fresh process's peak resident set during the call).

    PYTHONPATH=build/python /usr/bin/python3 bench/python_peers.py
"""
import argparse
import os
import subprocess
import sys
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from compare import cpu_model, make_frames, median_times, usable_cpus  # noqa: E402

import velmora  # noqa: E402

REASONS = {
    "opencv": "cubic convolution with a = -0.75 (ours, the Hermite cubic with central-difference "
              "slopes, is the a = -0.5 one), weights from a table at 1/32 pixel, float32 positions, "
              "its own border rule",
    "scipy": "an interpolating cubic B-spline (a prefilter over the whole frame), not a local cubic",
    "torch": "cubic convolution with a = -0.75 (ours is the a = -0.5 one); taps clamped at the "
             "border as ours are",
}


class Peers:
    def __init__(self, width, height, channels):
        a, b, u, v = make_frames(width, height, channels)
        self.a, self.b, self.u, self.v = a, b, u, v
        self.fortran = [np.asfortranarray(x) for x in (a, b, u, v)]
        y, x = np.mgrid[0:height, 0:width].astype(np.float64)
        self.rows, self.columns = y + v, x + u
        self.outside = ((self.columns < 0) | (self.columns > width - 1) |
                        (self.rows < 0) | (self.rows > height - 1))
        self.map_x = self.columns.astype(np.float32)
        self.map_y = self.rows.astype(np.float32)

    def velmora(self, threads, fortran=False):
        arrays = self.fortran if fortran else (self.a, self.b, self.u, self.v)
        return lambda: velmora.warp(*arrays, threads=threads)

    def opencv(self):
        import cv2

        def run():
            result = self.a.copy()
            cv2.remap(self.b, self.map_x, self.map_y, cv2.INTER_CUBIC, dst=result,
                      borderMode=cv2.BORDER_TRANSPARENT)
            return result
        return run

    def scipy(self):
        from scipy import ndimage

        def run():
            result = np.empty_like(self.b)
            for c in range(self.b.shape[2]):
                result[..., c] = ndimage.map_coordinates(self.b[..., c], [self.rows, self.columns],
                                                         order=3, mode="nearest")
            result[self.outside] = self.a[self.outside]
            return result
        return run

    def torch(self):
        import torch
        height, width = self.u.shape
        frame = torch.from_numpy(self.b).permute(2, 0, 1)[None]
        grid = torch.from_numpy(np.stack([2 * self.columns / (width - 1) - 1,
                                          2 * self.rows / (height - 1) - 1], axis=2))[None]
        fallback = torch.from_numpy(self.a).permute(2, 0, 1)[None]
        outside = torch.from_numpy(self.outside)[None, None]

        def run():
            sampled = torch.nn.functional.grid_sample(frame, grid, mode="bicubic",
                                                      padding_mode="border", align_corners=True)
            return torch.where(outside, fallback, sampled)[0].permute(1, 2, 0).numpy()
        return run


def thread_setters():
    import cv2
    import torch
    return {"opencv": cv2.setNumThreads, "torch": torch.set_num_threads}


def measure(peers, threads, runs, rounds):
    setters = thread_setters()
    rows = [("velmora.warp, C order, default (%d threads)" % threads, None, peers.velmora(None)),
            ("velmora.warp, C order, threads=1", None, peers.velmora(1)),
            ("velmora.warp, Fortran order, default", None, peers.velmora(None, True)),
            ("velmora.warp, Fortran order, threads=1", None, peers.velmora(1, True)),
            ("cv2.remap INTER_CUBIC, %d threads" % threads, ("opencv", threads), peers.opencv()),
            ("cv2.remap INTER_CUBIC, 1 thread", ("opencv", 1), peers.opencv()),
            ("scipy map_coordinates order 3 (1 thread)", None, peers.scipy()),
            ("torch grid_sample bicubic, %d threads" % threads, ("torch", threads), peers.torch()),
            ("torch grid_sample bicubic, 1 thread", ("torch", 1), peers.torch())]
    best = {}
    for _ in range(rounds):
        for label, setting, run in rows:
            if setting:
                setters[setting[0]](setting[1])
            run()
            ms = median_times([run], runs)[0]
            best[label] = min(best.get(label, ms), ms)
    setters["opencv"](threads)
    setters["torch"](threads)
    return rows, best


def differences(peers):
    ours, outside = velmora.warp(peers.a, peers.b, peers.u, peers.v, outside=True)
    inside = ~outside
    found = {}
    for name in ("opencv", "scipy", "torch"):
        theirs = getattr(peers, name)()()
        found[name] = float(np.max(np.abs(theirs - ours)[inside]))
    return found


MEMORY = """
import sys, numpy as np
sys.path.insert(0, %r)
from compare import make_frames
import velmora
a, b, u, v = make_frames(%d, %d, %d)
if %r:
    a, b, u, v = (np.asfortranarray(x) for x in (a, b, u, v))
velmora.warp(a[:64, :64], b[:64, :64], u[:64, :64], v[:64, :64])
result = np.empty_like(a); result[...] = 0; del result   # the result's pages, once
def status(field):
    with open("/proc/self/status") as s:
        return next(int(l.split()[1]) for l in s if l.startswith(field))
with open("/proc/self/clear_refs", "w") as c:
    c.write("5")
before = status("VmRSS:")
w = velmora.warp(a, b, u, v)
print((status("VmHWM:") - before) * 1024 - w.nbytes)
"""


def held_beyond_inputs(width, height, channels, fortran):
    script = MEMORY % (os.path.dirname(os.path.abspath(__file__)), width, height, channels, fortran)
    env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="131072")
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=env,
                          check=True)
    return int(done.stdout)


def call_forms(threads, runs, rounds):
    """velmora.warp's batches and out= beside the plain calls, the rows of a
    group alternated, the fastest round counted."""
    small = [make_frames(64, 64, 3)] * 256
    a_small = np.stack([f[0] for f in small])
    b_small = np.stack([f[1] for f in small])
    flows = np.stack([np.stack([f[2], f[3]], axis=2) for f in small])
    us, vs = np.ascontiguousarray(flows[..., 0]), np.ascontiguousarray(flows[..., 1])
    large = make_frames(1024, 1024, 3)
    hd = make_frames(1920, 1080, 3)
    out = np.empty_like(hd[0])
    for count, name in ((threads, f"{threads} threads"), (1, "threads=1")):
        groups = {
            f"64x64x3 frames, {name}": [
                ("256 calls, one frame each", lambda: [velmora.warp(a_small[n], b_small[n], us[n], vs[n],
                                                                   threads=count) for n in range(256)]),
                ("one call, a batch of 256 (N, H, W, C)", lambda: velmora.warp(a_small, b_small, flows,
                                                                              threads=count)),
                ("one call, one 1024x1024x3 frame", lambda: velmora.warp(*large, threads=count))],
            f"1920x1080x3, {name}": [
                ("the result allocated", lambda: velmora.warp(*hd, threads=count)),
                ("out= a float64 array", lambda: velmora.warp(*hd, threads=count, out=out))],
        }
        for title, rows in groups.items():
            best = [float("inf")] * len(rows)
            for _ in range(rounds):
                for i, ms in enumerate(median_times([run for _, run in rows], runs)):
                    best[i] = min(best[i], ms)
            print(f"\n{title}, fastest of {rounds} rounds (median of {runs} runs each, rows alternated):")
            for (label, _), ms in zip(rows, best):
                print(f"  {label:48s} {ms:8.1f} ms")
            print(f"  {rows[1][0]} / {rows[-1 if len(rows) == 3 else 0][0]}: "
                  f"{best[1] / best[-1 if len(rows) == 3 else 0]:.2f}x")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--sizes", default="1920x1080x3,640x480x3")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--calls-only", action="store_true",
                        help="only velmora.warp's batch and out= rows, no peers")
    args = parser.parse_args()
    threads = usable_cpus()
    print(f"{cpu_model()}, {threads} usable CPUs; velmora.warp from {velmora.__file__}")
    call_forms(threads, args.runs, args.rounds)
    if args.calls_only:
        return
    for size in args.sizes.split(","):
        width, height, channels = (int(n) for n in size.split("x"))
        peers = Peers(width, height, channels)
        rows, best = measure(peers, threads, args.runs, args.rounds)
        print(f"\n{width}x{height}x{channels} float64, fastest of {args.rounds} rounds "
              f"(median of {args.runs} runs each):")
        for label, _, _ in rows:
            print(f"  {label:48s} {best[label]:8.1f} ms")
        ours_n = best[rows[0][0]]
        ours_1 = best[rows[1][0]]
        print(f"  default / cv2.remap on {threads} threads: {ours_n / best[rows[4][0]]:.2f}x; "
              f"threads=1 / cv2.remap on 1: {ours_1 / best[rows[5][0]]:.2f}x")
        for name, largest in differences(peers).items():
            print(f"  largest |difference| on inside pixels, {name}: {largest:.3g} ({REASONS[name]})")
        for fortran in (False, True):
            held = held_beyond_inputs(width, height, channels, fortran)
            frame = width * height * channels * 8
            print(f"  held beyond inputs and result, {'Fortran' if fortran else 'C'} order: "
                  f"{held / 2**20:.1f} MiB ({held / frame:.2f} frames)")


if __name__ == "__main__":
    main()
