"""velmora.warp(..., gradient=True): Wx and Wy against an independent NumPy
reading (the Hermite basis functions differentiated) and central differences
of W; 0 where A was taken, NaN at a NaN position; W's bits unchanged; the
same bits in every layout, batch form, thread count and dtype; the example
that recovers an affine motion with them."""
import os
import sys

import numpy as np
import pytest

import velmora
from conftest import bits_equal, frames

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples")


def hermite_reading(B, X, Y):
    """The patch's derivatives at (X, Y) per channel from the Hermite basis,
    on derivative images of B made here (central differences, borders
    repeated)."""
    H, W = B.shape[:2]
    padded = np.pad(B, ((1, 1), (1, 1), (0, 0)), mode="edge")
    fx = (padded[1:-1, 2:] - padded[1:-1, :-2]) / 2
    fy = (padded[2:, 1:-1] - padded[:-2, 1:-1]) / 2
    fxp = np.pad(fx, ((1, 1), (0, 0), (0, 0)), mode="edge")
    fxy = (fxp[2:] - fxp[:-2]) / 2
    x0, y0 = np.floor(X).astype(int), np.floor(Y).astype(int)
    x1, y1 = np.minimum(x0 + 1, W - 1), np.minimum(y0 + 1, H - 1)
    s, t = (X - x0)[..., None], (Y - y0)[..., None]

    def basis(a):
        return ([2 * a**3 - 3 * a**2 + 1, -2 * a**3 + 3 * a**2], [a**3 - 2 * a**2 + a, a**3 - a**2],
                [6 * a**2 - 6 * a, -6 * a**2 + 6 * a], [3 * a**2 - 4 * a + 1, 3 * a**2 - 2 * a])

    hs, gs, dhs, dgs = basis(s)
    ht, gt, dht, dgt = basis(t)
    dx = dy = 0
    for i, xs in enumerate((x0, x1)):
        for j, ys in enumerate((y0, y1)):
            f, gx, gy, gxy = (image[ys, xs] for image in (B, fx, fy, fxy))
            dx = dx + f * dhs[i] * ht[j] + gx * dgs[i] * ht[j] + gy * dhs[i] * gt[j] + gxy * dgs[i] * gt[j]
            dy = dy + f * hs[i] * dht[j] + gx * gs[i] * dht[j] + gy * hs[i] * dgt[j] + gxy * gs[i] * dgt[j]
    return dx, dy


def test_against_the_hermite_basis_and_central_differences(rng):
    H, W, C = 23, 31, 3
    y, x = np.mgrid[0:H, 0:W].astype(float)
    smooth = np.stack([0.5 + 0.3 * np.sin(0.3 * x + 0.2 * y + c) for c in range(C)], axis=-1)
    for B in (smooth, rng.random((H, W, C))):
        A = rng.random((H, W, C))
        U = rng.uniform(-2.5, 2.5, (H, W))
        V = rng.uniform(-2.5, 2.5, (H, W))
        W_, Wx, Wy = velmora.warp(A, B, U, V, gradient=True)
        bits_equal(velmora.warp(A, B, U, V), W_)
        X, Y = x + U, y + V
        inside = (X >= 0) & (X <= W - 1) & (Y >= 0) & (Y <= H - 1)
        assert np.all(Wx[~inside] == 0) and np.all(Wy[~inside] == 0)
        dx, dy = hermite_reading(B, np.where(inside, X, 0), np.where(inside, Y, 0))
        np.testing.assert_allclose(Wx[inside], dx[inside], rtol=0, atol=1e-12)
        np.testing.assert_allclose(Wy[inside], dy[inside], rtol=0, atol=1e-12)
        h, scale = 1e-4, np.ptp(B)
        away = inside & (np.abs(X - np.round(X)) > 2 * h) & (np.abs(Y - np.round(Y)) > 2 * h)
        differences = [(velmora.warp(A, B, U + h, V) - velmora.warp(A, B, U - h, V)) / (2 * h),
                       (velmora.warp(A, B, U, V + h) - velmora.warp(A, B, U, V - h)) / (2 * h)]
        for exact, difference in zip((Wx, Wy), differences):
            np.testing.assert_allclose(exact[away], difference[away], rtol=0, atol=1e-6 * scale)


def test_nan_positions_give_nan():
    A = np.array([[1.0, 2.0]])
    _, Wx, Wy = velmora.warp(A, np.array([[3.0, 4.0]]), np.array([[np.nan, np.inf]]),
                             np.zeros((1, 2)), gradient=True)
    assert np.isnan(Wx[0, 0]) and np.isnan(Wy[0, 0])
    assert Wx[0, 1] == 0 and Wy[0, 1] == 0


def test_every_form_gives_the_plain_calls_bits(rng):
    A, B, U, V = frames(rng, (14, 17, 3))
    W, Wx, Wy = velmora.warp(A, B, U, V, gradient=True, threads=1)
    forms = {
        "Fortran order": lambda: velmora.warp(*(np.asfortranarray(a) for a in (A, B, U, V)),
                                              gradient=True),
        "threads": lambda: velmora.warp(A, B, U, V, gradient=True, threads=5),
        "flow pair": lambda: velmora.warp(A, B, np.stack([U, V], axis=-1), gradient=True),
        "out=": lambda: velmora.warp(A, B, U, V, gradient=True, out=np.empty_like(W)),
    }
    for name, call in forms.items():
        for expected, got in zip((W, Wx, Wy), call()):
            bits_equal(expected, got)
    # With the mask last; float32: each rounded once.
    w, wx, wy, outside = velmora.warp(A, B, U, V, gradient=True, outside=True)
    bits_equal(Wx, wx)
    assert np.array_equal(outside, velmora.warp(A, B, U, V, outside=True)[1])
    for expected, got in zip((W, Wx, Wy), velmora.warp(A, B, U, V, gradient=True, dtype=np.float32)):
        assert got.dtype == np.float32
        bits_equal(expected.astype(np.float32).astype(np.float64), got.astype(np.float64))
    # out= holds W alone, the derivatives are new arrays.
    out = np.empty_like(W)
    got = velmora.warp(A, B, U, V, gradient=True, out=out)
    assert got[0] is out and got[1] is not out


@pytest.mark.parametrize("dtype", [np.float64, np.float32])
def test_batches_give_each_frames_bits(rng, dtype):
    frames_ = rng.random((4, 9, 12, 2))
    flows = rng.normal(0, 2, (4, 9, 12, 2))
    Ws, Wxs, Wys = velmora.warp(np.nan, frames_, flows, gradient=True, dtype=dtype)
    for n in range(4):
        for expected, got in zip(velmora.warp(np.nan, frames_[n], flows[n], gradient=True, dtype=dtype),
                                 (Ws[n], Wxs[n], Wys[n])):
            bits_equal(expected.astype(np.float64), got.astype(np.float64))


def test_gradient_must_be_a_bool(rng):
    A, B, U, V = frames(rng, (4, 5))
    with pytest.raises(TypeError, match="gradient: expected a bool, got int"):
        velmora.warp(A, B, U, V, gradient=1)


def test_empty_frames_give_empty_derivatives():
    empty = np.zeros((0, 3))
    W, Wx, Wy = velmora.warp(empty, empty, empty, empty, gradient=True)
    assert W.shape == Wx.shape == Wy.shape == (0, 3)


def test_the_affine_example_reaches_the_known_motion(monkeypatch, capsys):
    monkeypatch.syspath_prepend(EXAMPLES)
    import affine_gauss_newton

    exact, differences = affine_gauss_newton.main(3)
    assert exact[-1] < 1e-3 and differences[-1] < 1e-3 and exact[0] > exact[-1]
    assert "exact derivatives" in capsys.readouterr().out
