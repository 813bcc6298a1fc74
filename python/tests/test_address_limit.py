"""Under an address-space limit (RLIMIT_AS) a call on many threads runs on
as few as fit: with room for one thread's buffers it returns the same bits
as one thread does; with less it raises MemoryError; the process never ends
(a fresh thread's first allocation must not reach the C++ runtime's
per-thread data, which cannot be had there). Both orders: the row route (C)
and the column route (F)."""
import os
import subprocess
import sys
import textwrap

import pytest

SCRIPT = textwrap.dedent("""
    import resource, sys
    import numpy as np
    import velmora

    def vm_bytes():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    def call(room, threads):
        limit = vm_bytes() + room
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        try:
            return velmora.warp(A, B, U, V, threads=threads)
        except MemoryError:
            return None
        finally:
            resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))

    # 2000 x 6000 x 3 uint8 frames moved by a flow of normal(0, 2) pixels:
    # the result alone is 288 MB of doubles.
    H, W, C = 2000, 6000, 3
    random = np.random.default_rng(31)
    A = random.integers(0, 256, (H, W, C), dtype=np.uint8)
    B = random.integers(0, 256, (H, W, C), dtype=np.uint8)
    U = random.normal(0.0, 2.0, (H, W)).astype(np.float32)
    V = random.normal(0.0, 2.0, (H, W)).astype(np.float32)
    if sys.argv[1] == "F":
        A, B, U, V = (np.asfortranarray(x) for x in (A, B, U, V))
    reference = velmora.warp(A, B, U, V, threads=1)
    result = H * W * C * 8

    # The least room (to 1 MiB) in which one thread fits.
    step = 1 << 20
    low, high = result - 8 * step, result + 128 * step
    assert call(low, 1) is None, "fits below its result"
    assert call(high, 1) is not None, "one thread needs more than 128 MiB beyond its result"
    while high - low > step:
        middle = (low + high) // 2
        if call(middle, 1) is None:
            low = middle
        else:
            high = middle
    print("one thread fits in", (high - result) // step, "MiB beyond the result", file=sys.stderr)

    # 2 MiB more: far below what fifteen threads' windows take.
    room = high + 2 * step
    assert call(room, 1) is not None, "one thread where it fitted"
    many = call(room, 15)
    assert many is not None, "15 threads where one fits"
    assert many.tobytes() == reference.tobytes(), "15 threads where one fits: other bits"
    assert call(low - 2 * step, 15) is None, "15 threads where one does not fit"
    print("ok")
""")


# The C heap keeps what a call released for the next (a block below its
# moving mmap threshold, a joined thread's stack), so that where a call fits
# would move from call to call: every block of 128 KiB or more is mapped
# fresh and returned when released, and no stack is kept.
FRESH_HEAP = "glibc.malloc.mmap_threshold=131072:glibc.pthread.stack_cache_size=0"


@pytest.mark.parametrize("order", ["C", "F"])
def test_many_threads_fit_where_one_does_and_nothing_aborts(order):
    if not sys.platform.startswith("linux"):
        pytest.skip("the limit is read from /proc")
    env = dict(os.environ, GLIBC_TUNABLES=FRESH_HEAP)
    run = subprocess.run([sys.executable, "-c", SCRIPT, order], capture_output=True, text=True,
                         timeout=600, env=env)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == ["ok"], run.stdout + run.stderr
