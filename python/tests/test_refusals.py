"""Refusals: the module's checks in its order with its messages, as TypeError
(a refused class) or ValueError (counts, dimensions, sizes, shapes);
MemoryError with its message; and nothing kept after any of them. Also what
a call holds: contiguous inputs are read where they lie."""
import gc
import subprocess
import sys
import textwrap
import tracemalloc

import numpy as np
import pytest

import velmora

COUNT = "Only four input arguments are allowed!"
SPARSE = "Sparse arrays are not supported!"
CLASS = "Unknown type of the image!"
DIMENSIONS = "The image doesn't have the appropriate dimension!"
TOO_LARGE = "The image is too large!"
SHAPE = "Image size does not match!"
MEMORY = "Out of memory!"

good = np.zeros((4, 6, 3))
flow = np.zeros((4, 6))


def sparse():
    scipy_sparse = pytest.importorskip("scipy.sparse")
    return scipy_sparse.csr_matrix(np.eye(4, 6))


# (label, arguments, exception, message); the first failing check decides.
REFUSALS = [
    ("no arguments", lambda: (), ValueError, COUNT),
    ("three arguments", lambda: (good, good, flow), ValueError, COUNT),
    ("five arguments", lambda: (good, good, flow, flow, flow), ValueError, COUNT),
    ("three, one of them refused", lambda: (good, "x", flow), ValueError, COUNT),
    ("A sparse", lambda: (sparse(), good, flow, flow), TypeError, SPARSE),
    ("V sparse, A bool", lambda: (good > 0, good, flow, sparse()), TypeError, CLASS),
    ("A bool", lambda: (good > 0, good, flow, flow), TypeError, CLASS),
    ("B complex", lambda: (good, good + 0j, flow, flow), TypeError, CLASS),
    ("U int64", lambda: (good, good, flow.astype(np.int64), flow), TypeError, CLASS),
    ("V uint64", lambda: (good, good, flow, flow.astype(np.uint64)), TypeError, CLASS),
    ("A float16", lambda: (good.astype(np.float16), good, flow, flow), TypeError, CLASS),
    ("A long double", lambda: (good.astype(np.longdouble), good, flow, flow), TypeError, CLASS),
    ("B object", lambda: (good, good.astype(object), flow, flow), TypeError, CLASS),
    ("B strings", lambda: (good, np.full((4, 6), "a"), flow, flow), TypeError, CLASS),
    ("B dates", lambda: (good, np.zeros((4, 6), "datetime64[s]"), flow, flow), TypeError, CLASS),
    ("A a list", lambda: (good.tolist(), good, flow, flow), TypeError, CLASS),
    ("A None", lambda: (None, good, flow, flow), TypeError, CLASS),
    ("U a record array", lambda: (good, good, np.zeros((4, 6), "f8,f8"), flow), TypeError, CLASS),
    ("int64 of four dimensions", lambda: (np.zeros((1, 1, 1, 1), np.int64), good, flow, flow),
     TypeError, CLASS),
    ("A of one dimension", lambda: (np.zeros(6), good, flow, flow), ValueError, DIMENSIONS),
    ("A of no dimensions", lambda: (np.array(1.0), good, flow, flow), ValueError, DIMENSIONS),
    ("A a NumPy scalar", lambda: (np.float64(1.0), good, flow, flow), TypeError, CLASS),
    ("B of four dimensions", lambda: (good, good[..., None], flow, flow), ValueError, DIMENSIONS),
    ("B of four dimensions, U int64", lambda: (good, good[..., None], flow.astype(np.int64), flow),
     ValueError, DIMENSIONS),
    ("rows beyond 2**31 - 1", lambda: (np.zeros((2**31, 0)), good, flow, flow), ValueError, TOO_LARGE),
    ("pixels beyond 2**31 - 1", lambda: (good, good, np.zeros((65536, 32768, 0)), flow),
     ValueError, TOO_LARGE),
    ("too large before a later class", lambda: (np.zeros((2**31, 0)), good > 0, flow, flow),
     ValueError, TOO_LARGE),
    ("U transposed", lambda: (good[:, :, 0], good[:, :, 0], flow.T, flow), ValueError, SHAPE),
    ("U of one channel, three asked", lambda: (good, good, flow[..., None], flow), ValueError, SHAPE),
    ("B of one channel", lambda: (good, good[:, :, 0], flow, flow), ValueError, SHAPE),
    ("B of two channels", lambda: (good, good[:, :, :2], flow, flow), ValueError, SHAPE),
    ("V a row short", lambda: (good, good, flow, flow[1:]), ValueError, SHAPE),
    ("threads 0", lambda: ((good, good, flow, flow), {"threads": 0}), ValueError, None),
    ("threads -3", lambda: ((good, good, flow, flow), {"threads": -3}), ValueError, None),
    ("threads 1.5", lambda: ((good, good, flow, flow), {"threads": 1.5}), TypeError, None),
    ("threads True", lambda: ((good, good, flow, flow), {"threads": True}), TypeError, None),
    ("threads '2'", lambda: ((good, good, flow, flow), {"threads": "2"}), TypeError, None),
]


def call(arguments):
    made = arguments()
    if isinstance(made, tuple) and len(made) == 2 and isinstance(made[1], dict):
        return velmora.warp(*made[0], **made[1])
    return velmora.warp(*made)


@pytest.mark.parametrize("label, arguments, error, message", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusal(label, arguments, error, message):
    with pytest.raises(Exception) as raised:
        call(arguments)
    assert type(raised.value) is error
    if message is not None:
        assert str(raised.value) == message
    else:
        assert "threads" in str(raised.value)


def test_a_refusal_keeps_nothing():
    A = np.ones((300, 200, 3), np.uint8)
    flows = np.zeros((300, 200), np.int16)
    refused = [(A, A, flows, flows.T), (A, A, flows), (A, A.astype(np.int64), flows, flows),
               (A, A, flows, flows[..., None, None]), (A, A, np.zeros((2**31, 0)), flows)]
    counts = [sys.getrefcount(x) for x in (A, flows)]

    def refuse_all(rounds):
        refusals = 0
        for _ in range(rounds):
            for arguments in refused:
                try:
                    velmora.warp(*arguments)
                except (TypeError, ValueError):
                    refusals += 1
        assert refusals == rounds * len(refused)

    refuse_all(20)  # the interpreter's own caches, once
    gc.collect()
    tracemalloc.start()
    try:
        refuse_all(50)
        gc.collect()
        settled, _ = tracemalloc.get_traced_memory()
        tracemalloc.reset_peak()
        refuse_all(1000)
        gc.collect()
        after, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    # 5000 more refusals: any object kept per call (a message, an exception,
    # a view: 50 bytes or more) would add 250 kB; the interpreter's own
    # caches move by a few kB. A frame's result (1.4 MB) is never allocated.
    assert after - settled < 16384 and peak - settled < 100_000, (settled, after, peak)
    assert [sys.getrefcount(x) for x in (A, flows)] == counts


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.uint8, np.int32])
@pytest.mark.parametrize("order", ["C", "F"])
def test_contiguous_inputs_are_read_where_they_lie(dtype, order):
    shape = (256, 128, 3)
    A = np.ones(shape, dtype, order=order)
    flows = np.zeros(shape[:2], dtype, order=order)
    result_bytes = A.size * 8 + A.size // 3
    velmora.warp(A, A, flows, flows, outside=True)
    tracemalloc.start()
    try:
        kept = velmora.warp(A, A, flows, flows, outside=True)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    # The result and the mask, nothing NumPy allocates besides.
    assert result_bytes <= peak < result_bytes + 65536, peak
    strided = A[:, ::-1]
    tracemalloc.start()
    try:
        velmora.warp(strided, A, flows, flows)
        _, copied_peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert copied_peak >= A.size * 8 + A.nbytes, "a strided input is copied once"
    del kept


MEMORY_SCRIPT = textwrap.dedent("""
    import gc, resource, sys
    import numpy as np
    import velmora

    def vm_bytes():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    # uint8 frames of 64 M elements: the result needs 512 MB. The address
    # space allows a little more than the result: first the result cannot be
    # had, then -- with room for it -- the warp's own buffers cannot: a flow
    # whose first row reaches every row of B asks for the whole derivative
    # images (and B's doubles), some 2 GB.
    A = np.ones((8192, 8192), np.uint8)
    flows = np.zeros((8192, 8192), np.float32)
    wild = flows.copy()
    wild[0, ::2] = 8191
    for room, v in ((256 << 20, flows), (768 << 20, wild)):
        gc.collect()
        limit = vm_bytes() + room
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        try:
            velmora.warp(A, A, flows, v, threads=1)
        except MemoryError as error:
            print(type(error).__name__, error)
        resource.setrlimit(resource.RLIMIT_AS, (resource.RLIM_INFINITY, resource.RLIM_INFINITY))
        gc.collect()
        assert vm_bytes() < limit - room + (64 << 20), "the failed call kept its buffers"
    # And the next call, with room, succeeds.
    small = velmora.warp(A[:64, :64], A[:64, :64], flows[:64, :64], flows[:64, :64])
    print("then", small.shape)
""")


def test_out_of_memory_is_a_memory_error_that_keeps_nothing():
    run = subprocess.run([sys.executable, "-c", MEMORY_SCRIPT], capture_output=True, text=True,
                         timeout=300)
    assert run.returncode == 0, run.stderr
    assert run.stdout.splitlines() == [f"MemoryError {MEMORY}", f"MemoryError {MEMORY}", "then (64, 64)"]
