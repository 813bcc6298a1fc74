"""Threads: the count never changes a bit, threads= overrides the module's
default for one call, the default follows VELMORA_THREADS, OMP_NUM_THREADS
and the affinity mask, small frames run on the calling thread, the
interpreter's lock is released, and calls from several Python threads at
once give the bits of one at a time."""
import os
import subprocess
import sys
import threading

import numpy as np
import pytest

import velmora
from conftest import bits_equal, frames


def cpus():
    return len(os.sched_getaffinity(0))


def test_every_thread_count_gives_the_same_bits(rng):
    A, B, U, V = frames(rng, (240, 700, 3), flow_scale=40.0)
    U[::7, ::5] = np.nan
    expected = velmora.warp(A, B, U, V, threads=1)
    for threads in (2, 3, 5, None, 1000):
        for order in "CF":
            arrays = [np.asarray(x, order=order) for x in (A, B, U, V)]
            bits_equal(expected, velmora.warp(*arrays, threads=threads))


def extra_threads_during(call):
    """The most threads beyond the caller's seen while `call` runs, watched
    from another Python thread (the warp runs without the lock)."""
    base = len(os.listdir("/proc/self/task"))
    seen, done = [0], threading.Event()

    def watch():
        while not done.is_set():
            seen[0] = max(seen[0], len(os.listdir("/proc/self/task")) - base - 1)

    watcher = threading.Thread(target=watch)
    watcher.start()
    try:
        for _ in range(20):
            call()
    finally:
        done.set()
        watcher.join()
    return seen[0]


@pytest.mark.skipif(cpus() < 3, reason="the process may run on fewer than 3 CPUs")
def test_threads_argument_and_the_small_frame_rule(rng):
    A, B, U, V = frames(rng, (1080, 1920, 3))
    assert extra_threads_during(lambda: velmora.warp(A, B, U, V, threads=1)) == 0
    assert 1 <= extra_threads_during(lambda: velmora.warp(A, B, U, V, threads=3)) <= 2
    # 64 x 64 x 3 elements pay for less than two threads.
    small = [x[:64, :64] for x in (A, B, U, V)]
    small = [np.ascontiguousarray(x) for x in small]
    assert extra_threads_during(lambda: velmora.warp(*small, threads=8)) == 0
    # Many of them in one batch pay for the threads: frames spread over them.
    many = rng.random((64, 64, 64, 3))
    flows = rng.normal(0.0, 3.0, (64, 64, 64, 2))
    assert 1 <= extra_threads_during(lambda: velmora.warp(0.0, many, flows, threads=3)) <= 2


DEFAULT_SCRIPT = "import velmora._velmora as v; print(v.allowed_threads())"


@pytest.mark.parametrize("environment, expected", [
    ({}, "cpus"),
    ({"VELMORA_THREADS": "2"}, 2),
    ({"OMP_NUM_THREADS": "3"}, 3),
    ({"VELMORA_THREADS": "2", "OMP_NUM_THREADS": "3"}, 2),
    ({"VELMORA_THREADS": "0", "OMP_NUM_THREADS": "3"}, 3),
    ({"VELMORA_THREADS": "4,2"}, "cpus"),
    ({"VELMORA_THREADS": "100000"}, "cpus"),
])
def test_the_default_follows_the_environment_then_the_cpus(environment, expected):
    env = {k: v for k, v in os.environ.items() if k not in ("VELMORA_THREADS", "OMP_NUM_THREADS")}
    env.update(environment)
    run = subprocess.run([sys.executable, "-c", DEFAULT_SCRIPT], env=env, capture_output=True,
                         text=True, check=True)
    want = min(cpus(), 256) if expected == "cpus" else min(expected, cpus())
    assert int(run.stdout) == want


def test_the_environment_is_read_at_each_call(rng, monkeypatch):
    if cpus() < 2:
        pytest.skip("the process may run on one CPU only")
    A, B, U, V = frames(rng, (1080, 1920, 3))
    monkeypatch.setenv("VELMORA_THREADS", "1")
    assert extra_threads_during(lambda: velmora.warp(A, B, U, V)) == 0
    monkeypatch.setenv("VELMORA_THREADS", "2")
    assert extra_threads_during(lambda: velmora.warp(A, B, U, V)) == 1
    # threads= overrides the environment for the one call.
    assert extra_threads_during(lambda: velmora.warp(A, B, U, V, threads=1)) == 0


def test_calls_from_several_python_threads_give_the_bits_of_one_at_a_time(rng):
    cases = []
    for i in range(6):
        shape = [(300, 410, 3), (97, 1200), (512, 256, 2)][i % 3]
        arrays = frames(rng, shape, flow_scale=10.0)
        if i % 2:
            arrays = [np.asfortranarray(x) for x in arrays]
        cases.append(arrays)
    expected = [velmora.warp(*arrays, outside=True) for arrays in cases]
    results = {}
    start = threading.Barrier(len(cases) * 2)

    def run(index, repeat):
        start.wait()
        for _ in range(5):
            results[(index, repeat)] = velmora.warp(*cases[index], threads=[1, 2, 4][index % 3],
                                                   outside=True)

    workers = [threading.Thread(target=run, args=(i, r)) for i in range(len(cases)) for r in range(2)]
    for worker in workers:
        worker.start()
    for worker in workers:
        worker.join()
    for (index, _), (warped, mask) in results.items():
        bits_equal(expected[index][0], warped)
        assert np.array_equal(expected[index][1], mask)
