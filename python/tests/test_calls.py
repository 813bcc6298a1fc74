"""The ways NumPy users hand their data to velmora.warp, each against the
plain call it must equal bit for bit: array-likes and float16; A as a fill
value; the flow forms, one (..., 2) flow among them; out= and dtype=; and
batches of frames, each frame the single call's result."""
import tracemalloc

import numpy as np
import pytest

import velmora
from conftest import bits_equal, frames


def test_array_likes_are_read_as_their_arrays(rng):
    A, B, U, V = frames(rng, (9, 11, 2))
    expected = velmora.warp(A, B, U, V)
    bits_equal(expected, velmora.warp(A.tolist(), B.tolist(), U.tolist(), V.tolist()))
    bits_equal(expected, velmora.warp(memoryview(A), B, memoryview(U), V))
    # float16 is read as its exact values.
    half = [x.astype(np.float16) for x in (A, B, U, V)]
    bits_equal(velmora.warp(*[x.astype(np.float64) for x in half]), velmora.warp(*half))


class DLPackOnly:
    """An array that offers only the DLPack protocol."""

    def __init__(self, array):
        self.array = array

    def __dlpack__(self, stream=None):
        return self.array.__dlpack__()

    def __dlpack_device__(self):
        return self.array.__dlpack_device__()


def test_dlpack_objects_are_read_where_they_lie(rng):
    A, B, U, V = frames(rng, (9, 11, 2))
    strided = np.zeros((9, 22, 2))[:, ::2]
    strided[...] = B
    bits_equal(velmora.warp(A, B, U, V),
               velmora.warp(DLPackOnly(A), DLPackOnly(strided), DLPackOnly(U), V))


def test_pytorch_cpu_tensors_are_read_where_they_lie(rng):
    torch = pytest.importorskip("torch")
    A, B, U, V = frames(rng, (256, 128, 3))
    tensors = [torch.from_numpy(x) for x in (A, B, U, V)]
    bits_equal(velmora.warp(A, B, U, V), velmora.warp(*tensors))
    velmora.warp(*tensors)
    tracemalloc.start()
    try:
        velmora.warp(*tensors)
        _, peak = tracemalloc.get_traced_memory()
    finally:
        tracemalloc.stop()
    assert peak < A.nbytes + 65536, "a tensor was copied"
    single = [t.float() for t in tensors]
    bits_equal(velmora.warp(*[t.numpy() for t in single]), velmora.warp(*single))


FILLS = [0, 7, -2.5, np.nan, -np.inf, 1e308, np.float32(0.1), np.uint8(200), np.int64(-3),
         np.array(3.25), np.float16(0.5)]


@pytest.mark.parametrize("fill", FILLS, ids=repr)
@pytest.mark.parametrize("shape", [(13, 17), (13, 17, 3), (4, 13, 17, 2)])
def test_a_number_for_A_is_a_frame_of_its_float64_value(rng, fill, shape):
    B = rng.random(shape)
    U = rng.normal(0.0, 6.0, shape[:-1] if len(shape) == 4 else shape[:2])
    V = rng.normal(0.0, 6.0, U.shape)
    constant = np.full(shape, float(fill))  # never divided by 255
    warped, outside = velmora.warp(fill, B, U, V, outside=True)
    assert outside.any()
    bits_equal(velmora.warp(constant, B, U, V), warped)
    if len(shape) < 4:
        # B's memory order when A is a number.
        fortran = velmora.warp(fill, np.asfortranarray(B), U, V)
        assert fortran.flags.f_contiguous
        bits_equal(warped, fortran)


@pytest.mark.parametrize("shape", [(15, 21), (15, 21, 1), (15, 21, 3)])
def test_every_flow_form_gives_the_same_bits(rng, shape):
    A, B = rng.random(shape), rng.random(shape)
    U, V = rng.normal(0.0, 4.0, shape[:2]), rng.normal(0.0, 4.0, shape[:2])
    expected = velmora.warp(A, B, U, V)
    channels = shape[2] if len(shape) == 3 else 1
    noise = rng.random(shape[:2] + (channels,))  # channels past the first are never read
    forms = {
        "(H, W, 1)": (U[..., None], V[..., None]),
        "B's shape": (np.concatenate([U[..., None], noise[..., 1:]], -1),
                      np.concatenate([V[..., None], noise[..., 1:]], -1)),
        "(H, W, 2)": (np.stack([U, V], -1),),
        "(H, W, 2), V None": (np.stack([U, V], -1), None),
        "(H, W, 2), Fortran order": (np.asfortranarray(np.stack([U, V], -1)),),
        "(2, H, W) moved": (np.moveaxis(np.stack([U, V]), 0, -1),),
    }
    for name, flows in forms.items():
        if name == "B's shape" and len(shape) == 2:
            continue
        bits_equal(expected, velmora.warp(A, B, *flows))


@pytest.mark.parametrize("order", ["C", "F"])
@pytest.mark.parametrize("dtype", [np.float64, np.float32])
@pytest.mark.parametrize("outside", [False, True])
def test_out_is_filled_and_returned(rng, order, dtype, outside):
    A, B, U, V = frames(rng, (30, 40, 3), flow_scale=8.0)
    expected = velmora.warp(A, B, U, V, outside=outside)
    out = np.full(A.shape, 5.0, dtype, order=order)
    got = velmora.warp(A, B, U, V, out=out, outside=outside)
    if outside:
        got, mask = got
        assert np.array_equal(mask, expected[1])
        expected = expected[0]
    assert got is out
    # float32: the float64 result rounded once to nearest.
    bits_equal(expected.astype(dtype).astype(np.float64), out.astype(np.float64))
    new = velmora.warp(A, B, U, V, dtype=dtype)
    assert new.dtype == dtype
    bits_equal(out.astype(np.float64), new.astype(np.float64))


def test_float32_results_are_rounded_once_not_computed_in_float32():
    # A value that float64 holds between two float32s: 1 + 2**-24 + 2**-30
    # rounds up to 1 + 2**-23 only from its float64 value.
    A = np.full((1, 1), 1.0 + 2.0**-24 + 2.0**-30)
    zero = np.zeros((1, 1))
    result = velmora.warp(A, np.zeros((1, 1)), zero + 5.0, zero, dtype=np.float32)
    assert result[0, 0] == np.float32(1.0 + 2.0**-23)


BATCH = (6, 19, 23, 3)
# (label, A, U and V, or the flow alone) from one frame's arrays A, B (N, H, W, C),
# u, v (N, H, W).
BATCH_FORMS = [
    ("A a batch, flows (N, H, W)", lambda A, u, v: (A, u, v)),
    ("A one frame, flows (N, H, W, 1)", lambda A, u, v: (A[2], u[..., None], v[..., None])),
    ("A a number, one flow (N, H, W, 2)", lambda A, u, v: (np.nan, np.stack([u, v], -1))),
    ("A a batch, flows (N, H, W, C)", lambda A, u, v: (A, np.repeat(u[..., None], 3, -1),
                                                       np.repeat(v[..., None], 3, -1))),
]


@pytest.mark.parametrize("label, form", BATCH_FORMS, ids=[f[0] for f in BATCH_FORMS])
@pytest.mark.parametrize("threads", [1, 3, None])
def test_each_frame_of_a_batch_is_the_single_call(rng, label, form, threads):
    A, B = rng.random(BATCH), rng.random(BATCH)
    u, v = rng.normal(0.0, 5.0, BATCH[:3]), rng.normal(0.0, 5.0, BATCH[:3])
    u[1, ::3, ::2] = np.nan
    first, *flows = form(A, u, v)
    warped, outside = velmora.warp(first, B, *flows, threads=threads, outside=True)
    assert warped.shape == BATCH and outside.shape == BATCH[:3] and warped.flags.c_contiguous
    for n in range(BATCH[0]):
        fallback = first if np.ndim(first) == 0 else first[n] if np.ndim(first) == 4 else first
        frame_flows = [f[n] for f in flows]
        single, mask = velmora.warp(fallback, B[n], *frame_flows, outside=True)
        bits_equal(single, warped[n])
        assert np.array_equal(mask, outside[n])


def test_batches_of_many_small_frames_and_of_large_ones(rng, monkeypatch):
    # A float32 or Fortran-ordered batch goes through a float64 stage of
    # several frames, one of them, and all.
    stages = iter([500, 1, 10**9, 500, 1, 10**9])
    for shape in [(200, 8, 9, 1), (3, 300, 410, 2)] * 3:
        monkeypatch.setattr(velmora, "_STAGE_ELEMENTS", next(stages))
        B = rng.random(shape)
        flow = rng.normal(0.0, 7.0, shape[:3] + (2,))
        expected = np.stack([velmora.warp(0.5, B[n], flow[n], threads=1) for n in range(shape[0])])
        for threads in (1, 4, None):
            bits_equal(expected, velmora.warp(0.5, B, flow, threads=threads))
        out = np.empty(shape, np.float32)
        velmora.warp(0.5, B, flow, out=out)
        bits_equal(expected.astype(np.float32).astype(np.float64), out.astype(np.float64))
        fortran = np.empty(shape, order="F")
        velmora.warp(0.5, B, flow, out=fortran)
        bits_equal(expected, fortran)


@pytest.mark.parametrize("shape", [(0, 5, 6, 3), (4, 0, 6, 3), (4, 5, 6, 0)])
def test_empty_batches_give_empty_results(shape):
    empty = np.zeros(shape)
    warped, outside = velmora.warp(empty, empty, np.zeros(shape[:3] + (2,)), outside=True)
    assert warped.shape == shape and outside.shape == shape[:3] and not outside.any()
