import numpy as np
import pytest


def bits_equal(expected, actual):
    """Asserts equal shapes and equal 64-bit patterns, naming the first differing element."""
    assert expected.shape == actual.shape, f"shape {actual.shape}, expected {expected.shape}"
    e = np.ascontiguousarray(expected, dtype=np.float64).view(np.uint64)
    a = np.ascontiguousarray(actual, dtype=np.float64).view(np.uint64)
    differing = np.flatnonzero(e != a)
    if differing.size:
        i = np.unravel_index(differing[0], expected.shape)
        raise AssertionError(
            f"{differing.size} elements differ; first at {i}: expected {expected[i]!r} "
            f"(0x{int(e.flat[differing[0]]):016x}), got {actual[i]!r} (0x{int(a.flat[differing[0]]):016x})")


@pytest.fixture
def rng():
    return np.random.default_rng(20261224)


def frames(rng, shape, flow_scale=3.0):
    """A, B, U, V: frames in [0, 1), flows of (H, W) a few pixels long."""
    A = rng.random(shape)
    B = rng.random(shape)
    U = rng.normal(0.0, flow_scale, shape[:2])
    V = rng.normal(0.0, flow_scale, shape[:2])
    return A, B, U, V
