"""velmora.warp against independent readings of its rules: the classes and
the division by 255, the two flow forms, the memory orders and the inputs
that are copied, the result's shape and order, and empty frames."""
import numpy as np
import pytest

import velmora
from conftest import bits_equal, frames

CLASSES = [np.float64, np.float32, np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32]


def as_class(values, dtype):
    """Values of a class, integers chosen across the class's range."""
    if np.issubdtype(dtype, np.integer):
        info = np.iinfo(dtype)
        scaled = values * (float(info.max) - float(info.min)) + float(info.min)
        return np.clip(np.round(scaled), info.min, info.max).astype(dtype)
    return values.astype(dtype)


def as_read(array):
    """The doubles the module reads: integer classes divided by 255."""
    if np.issubdtype(array.dtype, np.integer):
        return array.astype(np.float64) / 255.0
    return array.astype(np.float64)


@pytest.mark.parametrize("dtype", CLASSES, ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("order", ["C", "F"])
def test_every_class_reads_as_its_doubles_at_every_input(rng, dtype, order):
    A, B, U, V = frames(rng, (23, 37, 3))
    flows = {np.int8: 255 / 2.0, np.uint8: 255 / 2.0}.get(dtype, 255 * 3.0)
    for role in range(4):
        inputs = [A, B, U, V]
        raw = rng.random(inputs[role].shape)
        if role >= 2 and np.issubdtype(dtype, np.integer):
            # Flows of a few pixels once divided by 255.
            info = np.iinfo(dtype)
            values = np.clip(np.round(rng.normal(0, flows, raw.shape)), info.min, info.max).astype(dtype)
        elif role >= 2:
            values = rng.normal(0, 3.0, raw.shape).astype(dtype)
        else:
            values = as_class(raw, dtype)
        inputs[role] = np.asarray(values, order=order)
        expected_inputs = [as_read(x) for x in inputs]
        bits_equal(velmora.warp(*expected_inputs), velmora.warp(*inputs))


def test_flows_of_rows_and_columns_serve_every_channel(rng):
    A, B, U, V = frames(rng, (31, 45, 4))
    # The channel form reads only channel 0; the others hold NaN.
    U3 = np.full(A.shape, np.nan)
    V3 = np.full(A.shape, np.nan)
    U3[:, :, 0], V3[:, :, 0] = U, V
    for order in "CF":
        bits_equal(velmora.warp(A, B, np.asarray(U3, order=order), np.asarray(V3, order=order)),
                   velmora.warp(A, B, np.asarray(U, order=order), np.asarray(V, order=order)))
    # One channel each way: a frame of one channel, flows of (H, W, 1).
    bits_equal(velmora.warp(A[:, :, :1], B[:, :, :1], U, V),
               velmora.warp(A[:, :, :1], B[:, :, :1], U3[:, :, :1], V3[:, :, :1]))
    # Each channel is warped on its own with the pixel's displacement.
    for c in range(4):
        bits_equal(velmora.warp(A, B, U, V)[:, :, c], velmora.warp(A[:, :, c], B[:, :, c], U, V))


def test_result_has_shape_and_order_of_A(rng):
    A, B, U, V = frames(rng, (20, 30, 3))
    expected = velmora.warp(A, B, U, V)
    for orders, result_order in [("CCCC", "C"), ("FFFF", "F"), ("FCCC", "F"), ("CFFF", "C")]:
        arrays = [np.asarray(x, order=o) for x, o in zip((A, B, U, V), orders)]
        result = velmora.warp(*arrays)
        assert result.dtype == np.float64 and result.shape == A.shape
        assert result.flags.c_contiguous if result_order == "C" else result.flags.f_contiguous
        bits_equal(expected, result)
    two = velmora.warp(A[:, :, 0].copy(order="F"), B[:, :, 0], U, V)
    assert two.shape == (20, 30) and two.flags.f_contiguous


def strided_forms(array, rng):
    """The same elements in other layouts, read where they lie or copied: every other column of
    a wider array, reversed rows, a transposed array's transpose, swapped
    bytes, unaligned bytes, a broadcast."""
    wide = np.empty(array.shape[:1] + (2 * array.shape[1],) + array.shape[2:], array.dtype)
    wide[:, ::2] = array
    reversed_rows = array[::-1].copy()[::-1]
    swapped = array.astype(array.dtype.newbyteorder())
    raw = np.zeros(array.nbytes + 1, np.uint8)
    unaligned = np.frombuffer(raw.data, array.dtype, array.size, offset=1).reshape(array.shape)
    unaligned[...] = array
    forms = {"every other column": wide[:, ::2], "reversed rows": reversed_rows, "swapped bytes": swapped,
             "unaligned": unaligned}
    if array.ndim == 3:
        forms["channels first, moved"] = np.moveaxis(np.ascontiguousarray(np.moveaxis(array, 2, 0)), 0, 2)
    return forms


@pytest.mark.parametrize("dtype", [np.float64, np.uint16])
def test_other_layouts_give_the_same_bits(rng, dtype):
    A, B, U, V = frames(rng, (17, 26, 3))
    inputs = [as_class(A, dtype), as_class(B, dtype), U, V]
    expected = velmora.warp(*inputs)
    for role in range(4):
        for name, form in strided_forms(inputs[role], rng).items():
            before = form.tobytes()
            form.setflags(write=False)
            arrays = list(inputs)
            arrays[role] = form
            result = velmora.warp(*arrays)
            bits_equal(expected, result)
            assert result.flags.c_contiguous, name
            assert form.tobytes() == before, f"{name} was written"
    flat = np.zeros(A.shape[:2])
    bits_equal(velmora.warp(A, B, flat, flat), velmora.warp(A, B, np.broadcast_to(0.0, flat.shape), flat))


def test_inputs_are_never_written(rng):
    A, B, U, V = frames(rng, (40, 50, 2))
    for order in "CF":
        arrays = [np.asarray(x, order=order) for x in (A, B, U, V)]
        copies = [x.copy() for x in arrays]
        for x in arrays:
            x.setflags(write=False)
        velmora.warp(*arrays, outside=True)
        for x, y in zip(arrays, copies):
            assert x.tobytes() == y.tobytes()


def test_matches_the_documented_small_case():
    # B = 0, 1, 2, 3 in one row, A = 9s, u = 0.5: the Hermite cubic at s = 0.5.
    B = np.array([[0.0, 1.0, 2.0, 3.0]])
    A = np.full((1, 4), 9.0)
    result = velmora.warp(A, B, np.full((1, 4), 0.5), np.zeros((1, 4)))
    assert result.tolist() == [[0.4375, 1.5, 2.5625, 9.0]]
    # A uint8 flow of 255 moves one pixel.
    moved = velmora.warp(A, B, np.full((1, 4), 255, np.uint8), np.zeros((1, 4), np.uint8))
    assert moved.tolist() == [[1.0, 2.0, 3.0, 9.0]]


@pytest.mark.parametrize("shape", [(0, 0), (0, 5), (3, 0), (4, 5, 0), (0, 0, 3)])
def test_empty_frames_give_empty_results(shape):
    empty = np.zeros(shape)
    flow = np.zeros(shape[:2])
    result, outside = velmora.warp(empty, empty, flow, flow, outside=True)
    assert result.shape == shape and result.dtype == np.float64
    assert outside.shape == shape[:2] and not outside.any()


def test_help_states_the_conventions_and_the_copy():
    text = velmora.warp.__doc__
    for words in ["column x, row y (0-based)", "numpy.asarray", "divided by", "VELMORA_THREADS",
                  "(W, outside)", "(W, Wx, Wy)", "(N, H, W, C)", "rounded once", "real number"]:
        assert words in text
    import inspect
    assert str(inspect.signature(velmora.warp)) == \
        "(A, B, U, V=None, /, *, out=None, dtype=None, threads=None, outside=False, gradient=False)"
