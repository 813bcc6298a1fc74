"""outside=True: the mask against an independent reading of the inside rule
(a coordinate below 0 or beyond the last index leaves B; NaN leaves
nothing), on flows with NaN, infinities, huge values and positions on and
just beyond the borders; A's pixel exactly where it is True, the warp's
result unchanged by asking for it."""
import numpy as np
import pytest

import velmora
from conftest import bits_equal


def leaves(coordinate, extent):
    with np.errstate(invalid="ignore"):
        return ~np.isnan(coordinate) & ((coordinate < 0) | (coordinate > extent - 1))


def awkward_flows(rng, shape):
    H, W = shape[:2]
    y, x = np.mgrid[0:H, 0:W].astype(np.float64)
    specials = np.array([np.nan, np.inf, -np.inf, 1e308, -1e308, 1.7976931348623157e308, 0.0])
    flows = []
    for position, extent in ((x, W), (y, H)):
        flow = rng.normal(0.0, extent / 3.0, shape[:2])
        pick = rng.integers(0, 10, shape[:2])
        flow[pick == 0] = rng.choice(specials, (pick == 0).sum())
        flow[pick == 1] = (0.0 - position)[pick == 1]                            # on the first index
        flow[pick == 2] = (extent - 1 - position)[pick == 2]                     # on the last
        flow[pick == 3] = np.nextafter(-position, -np.inf)[pick == 3]            # just before the first
        flow[pick == 4] = (np.nextafter(extent - 1.0, np.inf) - position)[pick == 4]  # just beyond the last
        flows.append(flow)
    return flows


@pytest.mark.parametrize("shape", [(1, 1), (1, 9, 3), (7, 1), (37, 53, 3), (300, 200), (40, 700, 2)])
@pytest.mark.parametrize("order", ["C", "F"])
def test_the_mask_is_the_inside_rule(rng, shape, order):
    A = rng.random(shape)
    B = rng.random(shape)
    U, V = awkward_flows(rng, shape)
    H, W = shape[:2]
    y, x = np.mgrid[0:H, 0:W]
    expected = leaves(x + U, W) | leaves(y + V, H)
    arrays = [np.asarray(a, order=order) for a in (A, B, U, V)]
    warped, outside = velmora.warp(*arrays, outside=True)
    assert outside.dtype == np.bool_ and outside.shape == (H, W)
    assert outside.flags.f_contiguous if order == "F" else outside.flags.c_contiguous
    mismatch = np.argwhere(outside != expected)
    assert mismatch.size == 0, f"pixel (row, column) {tuple(mismatch[0])}: u {U[tuple(mismatch[0])]!r}, " \
                               f"v {V[tuple(mismatch[0])]!r}, mask {outside[tuple(mismatch[0])]}"
    bits_equal(velmora.warp(*arrays), warped)
    bits_equal(A[outside], warped[outside])
    # NaN positions count as inside: their pixels are NaN, not A's.
    nan_inside = (np.isnan(x + U) | np.isnan(y + V)) & ~expected
    assert np.isnan(warped[nan_inside]).all()


def test_integer_flows_and_the_first_channel_only(rng):
    shape = (20, 30, 3)
    A, B = rng.random(shape), rng.random(shape)
    U = rng.integers(-255 * 4, 255 * 4, shape).astype(np.int16)
    V = rng.integers(-255 * 4, 255 * 4, shape).astype(np.int16)
    y, x = np.mgrid[0:20, 0:30]
    expected = leaves(x + U[:, :, 0] / 255.0, 30) | leaves(y + V[:, :, 0] / 255.0, 20)
    _, outside = velmora.warp(A, B, U, V, outside=True)
    assert np.array_equal(expected, outside)
