"""Refusals: TypeError for a wrong argument count or an argument of the wrong
kind or class, ValueError for shapes and values, each one or two lines that
name the argument, what it got and what fits, never an array's repr;
MemoryError when memory runs out; and nothing written or kept after any of
them. Also what a call holds: inputs are read where they lie, a flow is
copied only where it must be and only its channel read, and nothing is
copied for an empty result."""
import gc
import subprocess
import sys
import textwrap
import tracemalloc

import numpy as np
import pytest

import velmora

good = np.zeros((4, 6, 3))
flow = np.zeros((4, 6))
pair = np.zeros((4, 6, 2))
batch = np.zeros((5, 4, 6, 3))


class Index:
    def __init__(self, value):
        self.value = value

    def __index__(self):
        if isinstance(self.value, Exception):
            raise self.value
        return self.value


def sparse():
    scipy_sparse = pytest.importorskip("scipy.sparse")
    return scipy_sparse.csr_matrix(np.eye(4, 6))


# (label, arguments, keywords, exception, words the message holds); the
# first failing check decides.
T, V = TypeError, ValueError
REFUSALS = [
    ("no arguments", lambda: (), {}, T, ["3 or 4 positional arguments", "0 were given"]),
    ("two arguments", lambda: (good, good), {}, T, ["2 were given"]),
    ("five arguments", lambda: (good, good, flow, flow, flow), {}, T, ["5 were given"]),
    ("an unknown keyword", lambda: (good, good, flow, flow), {"border": 1}, T, ["border"]),
    ("A sparse", lambda: (sparse(), good, flow, flow), {}, T, ["A: sparse", "toarray"]),
    ("B masked", lambda: (good, np.ma.masked_less(good, 1), flow, flow), {}, T, ["B: masked"]),
    ("A bool", lambda: (good > 0, good, flow, flow), {}, T, ["A: dtype bool", "float16"]),
    ("A a bool", lambda: (True, good, flow, flow), {}, T, ["A:", "bool"]),
    ("A complex number", lambda: (1j, good, flow, flow), {}, T, ["A: dtype complex128"]),
    ("B complex", lambda: (good, good + 0j, flow, flow), {}, T, ["B: dtype complex128"]),
    ("U int64", lambda: (good, good, flow.astype(np.int64), flow), {}, T, ["U: dtype int64"]),
    ("V uint64", lambda: (good, good, flow, flow.astype(np.uint64)), {}, T, ["V: dtype uint64"]),
    ("A long double", lambda: (good.astype(np.longdouble), good, flow, flow), {}, T, ["A: dtype float128"]),
    ("B object", lambda: (good, good.astype(object), flow, flow), {}, T, ["B: dtype object"]),
    ("B strings", lambda: (good, np.full((4, 6), "a"), flow, flow), {}, T, ["B: dtype <U1"]),
    ("B dates", lambda: (good, np.zeros((4, 6), "datetime64[s]"), flow, flow), {}, T, ["B: dtype datetime64"]),
    ("B None", lambda: (good, None, flow, flow), {}, T, ["B: expected an array", "NoneType"]),
    ("U a record array", lambda: (good, good, np.zeros((4, 6), "f8,f8"), flow), {}, T, ["U: dtype"]),
    ("B of one dimension", lambda: (np.zeros(6), np.zeros(6), flow, flow), {}, V,
     ["B: expected shape (H, W), (H, W, C) or (N, H, W, C), got (6,)"]),
    ("B of five dimensions", lambda: (good, batch[None], flow, flow), {}, V, ["got (1, 5, 4, 6, 3)"]),
    ("rows beyond 2**31 - 1", lambda: (np.zeros((2**31, 0)), np.zeros((2**31, 0)), flow, flow), {}, V,
     ["B: a frame of 2147483648 x 0 x 1", "2**31 - 1"]),
    ("pixels beyond 2**31 - 1", lambda: (0.0, np.zeros((65536, 32768, 0)), flow, flow), {}, V,
     ["B: a frame of 65536 x 32768 x 0"]),
    ("A of another shape", lambda: (good[:, :, :2], good, flow, flow), {}, V,
     ["A: shape (4, 6, 2) does not fit B of shape (4, 6, 3)", "or a number"]),
    ("A of a batch, one frame short", lambda: (batch[1:], batch, flow, flow), {}, V,
     ["A: shape (4, 4, 6, 3)", "(5, 4, 6, 3) or (4, 6, 3) or a number"]),
    ("U transposed", lambda: (good, good, flow.T, flow), {}, V,
     ["U: shape (6, 4) does not fit B of shape (4, 6, 3); expected (4, 6) or (4, 6, 1) or (4, 6, 3)"]),
    ("V a row short", lambda: (good, good, flow, flow[1:]), {}, V, ["V: shape (3, 6)"]),
    ("U of two channels, three in B", lambda: (good, good, pair, flow), {}, V, ["U: shape (4, 6, 2)"]),
    ("U of a frame for a batch", lambda: (batch, batch, flow, flow), {}, V,
     ["U: shape (4, 6)", "(5, 4, 6) or (5, 4, 6, 1) or (5, 4, 6, 3)"]),
    ("V omitted, U one channel", lambda: (good, good, flow), {}, V,
     ["U: shape (4, 6)", "with V omitted", "(4, 6, 2)"]),
    ("V omitted, U of a frame for a batch", lambda: (batch, batch, pair), {}, V, ["(5, 4, 6, 2)"]),
    ("threads 0", lambda: (good, good, flow, flow), {"threads": 0}, V, ["threads:", "got 0"]),
    ("threads -3", lambda: (good, good, flow, flow), {"threads": -3}, V, ["threads:", "got -3"]),
    ("threads 1.5", lambda: (good, good, flow, flow), {"threads": 1.5}, T, ["threads:", "got float"]),
    ("threads True", lambda: (good, good, flow, flow), {"threads": True}, T, ["threads:", "got bool"]),
    ("threads numpy True", lambda: (good, good, flow, flow), {"threads": np.bool_(True)}, T, ["got bool"]),
    ("threads '2'", lambda: (good, good, flow, flow), {"threads": "2"}, T, ["threads:", "got str"]),
    ("threads an array", lambda: (good, good, flow, flow), {"threads": np.array([2])}, T,
     ["threads:", "array of shape (1,)"]),
    ("threads an __index__ that raises", lambda: (good, good, flow, flow),
     {"threads": Index(OverflowError("its own"))}, OverflowError, ["its own"]),
    ("outside 'yes'", lambda: (good, good, flow, flow), {"outside": "yes"}, T, ["outside: expected a bool, got str"]),
    ("outside 1", lambda: (good, good, flow, flow), {"outside": 1}, T, ["outside:", "got int"]),
    ("dtype int8", lambda: (good, good, flow, flow), {"dtype": np.int8}, T, ["dtype:", "got int8"]),
    ("out a list", lambda: (good, good, flow, flow), {"out": [0.0]}, T, ["out: expected a NumPy array, got list"]),
    ("out int32", lambda: (good, good, flow, flow), {"out": np.zeros((4, 6, 3), np.int32)}, T, ["out: dtype int32"]),
    ("out swapped float64", lambda: (good, good, flow, flow), {"out": np.zeros((4, 6, 3), ">f8")}, T, ["out: dtype >f8"]),
    ("out float32, dtype float64", lambda: (good, good, flow, flow),
     {"out": np.zeros((4, 6, 3), np.float32), "dtype": np.float64}, T, ["dtype float64", "float32"]),
    ("out of another shape", lambda: (good, good, flow, flow), {"out": np.zeros((4, 6))}, V,
     ["out: shape (4, 6) does not fit the result's (4, 6, 3)"]),
    ("out read-only", lambda: (good, good, flow, flow), {"out": np.broadcast_to(0.0, (4, 6, 3))}, V, ["out:", "read-only"]),
    ("out strided", lambda: (good, good, flow, flow), {"out": np.zeros((4, 12, 3))[:, ::2]}, V,
     ["out: expected a C- or Fortran-contiguous array", "strides"]),
]


def call(arguments, keywords):
    return velmora.warp(*arguments(), **keywords)


@pytest.mark.parametrize("label, arguments, keywords, error, words", REFUSALS, ids=[r[0] for r in REFUSALS])
def test_refusal(label, arguments, keywords, error, words):
    with pytest.raises(Exception) as raised:
        call(arguments, keywords)
    assert type(raised.value) is error
    text = str(raised.value)
    for word in words:
        assert word in text
    assert "array([" not in text and len(text) < 240 and text.count("\n") <= 1, text


def test_out_sharing_memory_with_an_input_is_refused_before_anything_is_written(rng):
    shape = (8, 10, 3)
    for name in "ABUV":
        store = rng.random((2,) + shape)
        inputs = {"A": rng.random(shape), "B": rng.random(shape), "U": np.zeros(shape), "V": np.zeros(shape)}
        inputs[name] = store[0]
        before = store.copy()
        with pytest.raises(ValueError, match=f"out: shares memory with {name}"):
            velmora.warp(inputs["A"], inputs["B"], inputs["U"], inputs["V"], out=store[0])
        assert np.array_equal(store, before)
    # An out over part of a flow pair's buffer; then a refusal after the out
    # checks: nothing written either.
    store = rng.random(48)
    before = store.copy()
    with pytest.raises(ValueError, match="out: shares memory with U"):
        velmora.warp(0.0, rng.random((4, 6)), store.reshape(4, 6, 2), out=store[24:].reshape(4, 6))
    assert np.array_equal(store, before)
    out = np.zeros((4, 6, 3))
    with pytest.raises(ValueError):
        velmora.warp(good, good, flow, flow[1:], out=out)
    assert not out.any()


def test_a_refusal_keeps_nothing():
    A = np.ones((300, 200, 3), np.uint8)
    flows = np.zeros((300, 200), np.int16)
    refused = [(A, A, flows, flows.T), (A, A), (A, A.astype(np.int64), flows, flows),
               (A, A, flows, flows[..., None, None]), (A, np.zeros((2**31, 0)), flows, flows),
               (A, A, np.zeros((300, 200, 3)))]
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
    # 6000 more refusals: any object kept per call (a message, an exception,
    # a view: 50 bytes or more) would add 300 kB; the interpreter's own
    # caches move by a few kB. A frame's result (1.4 MB) is never allocated.
    assert after - settled < 16384 and peak - settled < 100_000, (settled, after, peak)
    assert [sys.getrefcount(x) for x in (A, flows)] == counts


def traced_peak(run):
    run()
    tracemalloc.start()
    try:
        kept = run()
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    del kept
    return peak


def strided(array):
    """The same elements every other column of a wider array."""
    wide = np.zeros(array.shape[:1] + (2 * array.shape[1],) + array.shape[2:], array.dtype)
    wide[:, ::2] = array
    return wide[:, ::2]


@pytest.mark.parametrize("dtype", [np.float64, np.float32, np.uint8, np.int32])
@pytest.mark.parametrize("layout", ["C", "F", "strided", "reversed"])
def test_inputs_are_read_where_they_lie(dtype, layout):
    shape = (256, 128, 3)
    A = np.ones(shape, dtype, order="F" if layout == "F" else "C")
    flows = np.zeros(shape, dtype, order="F" if layout == "F" else "C")
    if layout == "strided":
        A, flows = strided(A), strided(flows)
    if layout == "reversed":
        A, flows = A[::-1, ::-1], flows[::-1]
    result_bytes = A.size * 8 + A.size // 3
    peak = traced_peak(lambda: velmora.warp(A, A, flows, flows, outside=True))
    # The result and the mask, nothing NumPy allocates besides.
    assert result_bytes <= peak < result_bytes + 65536, peak


@pytest.mark.parametrize("form", ["swapped", "unaligned", "float16"])
def test_a_flow_is_copied_only_where_it_must_be_and_only_its_channel(form):
    shape = (256, 128, 3)
    A = np.ones(shape)
    flows = np.zeros(shape)
    if form == "swapped":
        flows = flows.astype(">f8")
    elif form == "unaligned":
        raw = np.zeros(flows.nbytes + 1, np.uint8)
        flows = np.frombuffer(raw.data, np.float64, flows.size, offset=1).reshape(shape)
    else:
        flows = flows.astype(np.float16)
    result_bytes = A.size * 8
    channel_bytes = 2 * shape[0] * shape[1] * (4 if form == "float16" else 8)
    peak = traced_peak(lambda: velmora.warp(A, A, flows, flows))
    assert result_bytes + channel_bytes <= peak < result_bytes + channel_bytes + 65536, peak
    # An empty result copies nothing, whatever its flows.
    empty = np.zeros((0,) + shape[1:])
    empty_flows = np.zeros((0, 128, 3)).astype(flows.dtype)[:, ::-1]
    assert traced_peak(lambda: velmora.warp(empty, empty, empty_flows, empty_flows)) < 4096


MEMORY_SCRIPT = textwrap.dedent("""
    import gc
    import resource
    import numpy as np
    import velmora

    def vm_bytes():
        with open("/proc/self/status") as status:
            for line in status:
                if line.startswith("VmSize:"):
                    return int(line.split()[1]) * 1024

    # uint8 frames of 64 M elements: the result needs 512 MB. The flow is so
    # wild that every line's cells span the frame, in either route, so the
    # warp makes the whole derivative images (and B's doubles): 1.5 GB and
    # more. The address space allows a little more than the result: first
    # the result cannot be had, then -- with room for it -- the warp's own
    # buffers cannot.
    A = np.ones((8192, 8192), np.uint8)
    n = np.arange(8192 * 8192, dtype=np.int64).reshape(8192, 8192)
    wild_u = ((n * 7919) % 8192 - np.arange(8192)).astype(np.float32)
    wild_v = ((n * 104729) % 8192 - np.arange(8192)[:, None]).astype(np.float32)
    del n
    flows = np.zeros((8192, 8192), np.uint8)
    for room in (256 << 20, 768 << 20):
        gc.collect()
        limit = vm_bytes() + room
        resource.setrlimit(resource.RLIMIT_AS, (limit, resource.RLIM_INFINITY))
        try:
            velmora.warp(A, A, wild_u, wild_v, threads=1)
        except MemoryError as error:
            print(type(error).__name__)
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
    assert run.stdout.splitlines() == ["MemoryError", "MemoryError", "then (64, 64)"]


ACCEPTED_OPTIONS = [
    {"threads": Index(2)}, {"threads": np.int64(3)}, {"threads": np.array(2)}, {"threads": 2**80},
    {"outside": np.bool_(False)}, {"dtype": "float64"}, {"dtype": np.dtype(np.float32)},
    {"out": np.zeros((4, 6, 3), order="F")},
]


@pytest.mark.parametrize("options", ACCEPTED_OPTIONS, ids=repr)
def test_options_of_every_accepted_kind(options):
    expected = velmora.warp(good + 1, good, flow + 0.5, flow)
    got = velmora.warp(good + 1, good, flow + 0.5, flow, **options)
    assert np.array_equal(got, expected.astype(got.dtype))
