#!/usr/bin/python3
"""Recovers a known sub-pixel affine motion between two frames by Gauss-Newton
on the exact derivatives of the warped frame, velmora.warp(..., gradient=True),
and again on central differences of W at +-0.5 px (four more warps an
iteration, the common substitute), printing the flow error per iteration.

The scene is smooth and band-limited, made analytically in NumPy (a sum of
sinusoids of periods 18 to 33 pixels), not by the warp: B is the scene, A
the scene at the positions moved by the known flow

    u = p1 + p2 x + p3 y,   v = p4 + p5 x + p6 y   (x, y about the centre),

so that B warped by that flow gives A. Gauss-Newton on r = W(p) - A with the
Jacobian [Wx, Wx x, Wx y, Wy, Wy x, Wy y] finds p.

Both reach about 4e-4 px in two iterations and stay there: that is the
accuracy this interpolant allows on this scene. The bicubic patch of
central differences is not the scene (it damps each sinusoid by an error
that grows with the fourth power of its frequency), so the best fit of W to
A lies that far from the true motion. The pixels within two of the border,
whose derivatives are one-sided, are left out, as they pull it further.

    /usr/bin/python3 python/examples/affine_gauss_newton.py [ITERATIONS]
"""
import sys

import numpy as np

import velmora

TRUTH = np.array([0.45, 0.004, -0.005, -0.3, 0.006, 0.003])
WAVES = [  # x frequency, y frequency (radians per pixel), amplitude, phase
    (0.21, 0.05, 0.30, 0.0),
    (0.06, 0.19, 0.25, 1.3),
    (0.27, 0.21, 0.12, 2.1),
    (-0.23, 0.22, 0.10, 0.7),
    (0.12, -0.15, 0.20, 4.0),
]


def scene(x, y):
    f = np.full(np.shape(x), 0.5)
    for fx, fy, amplitude, phase in WAVES:
        f += amplitude * np.cos(fx * x + fy * y + phase)
    return f


def flow_of(p, x, y):
    return p[0] + p[1] * x + p[2] * y, p[3] + p[4] * x + p[5] * y


def frames(height=120, width=160):
    """The centred pixel grid, A and B."""
    y, x = np.mgrid[0:height, 0:width].astype(float)
    x -= (width - 1) / 2
    y -= (height - 1) / 2
    u, v = flow_of(TRUTH, x, y)
    return x, y, scene(x + u, y + v), scene(x, y)


def exact_derivatives(B, U, V):
    # A NaN fallback marks the pixels whose position leaves B.
    return velmora.warp(np.full_like(B, np.nan), B, U, V, gradient=True)


def differenced_derivatives(B, U, V):
    fallback = np.full_like(B, np.nan)
    W = velmora.warp(fallback, B, U, V)
    Wx = velmora.warp(fallback, B, U + 0.5, V) - velmora.warp(fallback, B, U - 0.5, V)
    Wy = velmora.warp(fallback, B, U, V + 0.5) - velmora.warp(fallback, B, U, V - 0.5)
    return W, Wx, Wy


def gauss_newton(derivatives, iterations, x, y, A, B):
    """The RMS flow error against the known flow after each iteration, in pixels."""
    height, width = B.shape
    true_u, true_v = flow_of(TRUTH, x, y)
    p = np.zeros(6)
    errors = []
    for _ in range(iterations):
        U, V = flow_of(p, x, y)
        W, Wx, Wy = derivatives(B, U, V)
        used = (np.isfinite(W) & np.isfinite(Wx) & np.isfinite(Wy)
                & (np.abs(x + U) < (width - 1) / 2 - 2) & (np.abs(y + V) < (height - 1) / 2 - 2))
        gx, gy, xs, ys = Wx[used], Wy[used], x[used], y[used]
        J = np.stack([gx, gx * xs, gx * ys, gy, gy * xs, gy * ys], axis=1)
        p = p - np.linalg.solve(J.T @ J, J.T @ (W[used] - A[used]))
        U, V = flow_of(p, x, y)
        errors.append(float(np.sqrt(np.mean((U - true_u) ** 2 + (V - true_v) ** 2))))
    return errors


def main(iterations=8):
    x, y, A, B = frames()
    exact = gauss_newton(exact_derivatives, iterations, x, y, A, B)
    differences = gauss_newton(differenced_derivatives, iterations, x, y, A, B)
    print(f"{'iteration':<10}{'exact derivatives':<22}{'differences of W':<22}")
    for k, (e, d) in enumerate(zip(exact, differences), 1):
        print(f"{k:<10}{e:<22.3e}{d:<22.3e}")
    return exact, differences


if __name__ == "__main__":
    main(int(sys.argv[1]) if len(sys.argv) > 1 else 8)
