"""Velmora: frame B warped by a dense flow field (U, V) with bicubic
interpolation, frame A's pixel (or a fill value) wherever the moved position
leaves B -- the same bits as the MATLAB and Octave module.

    import velmora
    W = velmora.warp(A, B, U, V)
    W = velmora.warp(np.nan, B, flow)              # flow (H, W, 2); NaN outside B
    W, outside = velmora.warp(A, B, U, V, outside=True)
    W, Wx, Wy = velmora.warp(A, B, U, V, gradient=True)   # dW/dx, dW/dy at the positions
    velmora.warp(A, B, U, V, out=W)                # reuse a result array
    W = velmora.warp(A, frames, flows)             # batches (N, H, W, C), (N, H, W, 2)
"""
import inspect as _inspect

import numpy as _np

from . import _velmora
from ._arguments import read_call as _read_call

__all__ = ["warp"]
__version__ = "0.1.0"


def warp(*arrays, out=None, dtype=None, threads=None, outside=False, gradient=False):
    """Frame B warped by the flow (U, V): W = warp(A, B, U, V).

    For the pixel at column x, row y (0-based) with displacement
    (u, v) = (U[y, x], V[y, x]), W[y, x] is B sampled with bicubic Hermite
    interpolation at (x + u, y + v); where that position leaves B (x + u < 0,
    x + u > width - 1, y + v < 0 or y + v > height - 1) W[y, x] is A[y, x].
    A position with a NaN coordinate counts as inside (its pixel becomes NaN);
    an infinite one is outside. Each channel is interpolated on its own with
    the pixel's one displacement. The bits are those of the MATLAB and Octave
    module's W = Velmora(A, B, U, V), whatever the threads, layouts or batch.

    Arrays: anything numpy.asarray takes (NumPy arrays, PyTorch CPU tensors,
    buffers, nested lists) or an object offering only __dlpack__ (a CPU
    one), read where it lies without a copy where NumPy makes none; of float64, float32, float16, int8, uint8, int16, uint16,
    int32 or uint32, each input its own class. Integer classes are divided by
    255 as they are read (the flows too: a uint8 flow of 255 moves one pixel),
    and the result is not scaled back; float16 is read as its exact values.
    Masked, object, complex, bool and 64-bit integer arrays are refused.

    Shapes: B is (H, W), (H, W, C), or a batch (N, H, W, C) of frames, each
    warped as a call of its own would warp it.
    A: an array of B's shape, for a batch also one (H, W, C) frame for all;
    or a real number (NaN too), taken as that float64 value (never divided by
    255): W holds it wherever the position leaves B.
    U and V: (H, W), (H, W, 1) or B's shape -- for a batch (N, H, W),
    (N, H, W, 1) or (N, H, W, C) -- one displacement per pixel for every
    channel (of B's shape, only channel 0 is read). With V omitted, U is one
    flow (H, W, 2) or (N, H, W, 2): U[..., 0] horizontal, U[..., 1] vertical.
    Only the channels read are ever copied, and only where the module cannot
    read them where they lie (swapped bytes, unaligned elements, float16);
    nothing is copied for an empty result. The inputs are never written.

    Result: a new array of B's shape, float64 (or dtype), in A's memory order
    (B's when A is a number): Fortran order when it is Fortran-contiguous,
    else C order; a batch's result is in C order.

    out: an array to hold W instead of a new one, of B's shape, float64 or
    float32, writeable, C- or Fortran-contiguous, sharing no memory with an
    input; refused before anything is written. With outside=True it is W's
    alone; the mask is a new array. Returned.

    dtype: float64 (the default) or float32. float32 (or a float32 out) holds
    the float64 result rounded once to nearest -- never a float32 computation.
    The warp writes doubles: a float32 result (or a Fortran-ordered batch's
    out) is filled from a float64 stage, one frame's for one frame, up to
    16 M elements at a time for a batch.

    threads: the most threads this call uses, or None for the module's
    default: VELMORA_THREADS, else OMP_NUM_THREADS, else the CPUs this
    process may run on; an integer >= 1 (anything with __index__, not a
    bool). Either way capped at those CPUs, and a small frame uses fewer (a
    thread must have work worth what it costs to start); a batch spreads its
    frames over the threads. The interpreter's lock is released while the
    warp runs, so calls from several Python threads run at once. The thread
    count never changes a bit of the result.

    outside: a bool; when True, returns (W, outside) where outside is a bool
    (H, W) array -- (N, H, W) for a batch -- in W's order, True exactly where
    the moved position left B and A's pixel was taken.

    gradient: a bool; when True, returns (W, Wx, Wy) -- and (W, Wx, Wy,
    outside) with outside=True -- where Wx and Wy are the derivatives of W
    with respect to the moved position's x and y (dW/dU and dW/dV, per pixel
    of position; for an integer flow still per pixel), what Gauss-Newton or
    Lucas-Kanade refinement of the flow needs. They are the exact
    derivatives of the bicubic patch W is read from (continuous across
    cells), from the same coefficients in the same pass; 0 where A's pixel
    was taken, NaN at a NaN position; the same bits as the MATLAB and Octave
    [W, Wx, Wy] = VelmoraGradient(A, B, U, V). New arrays of W's shape, dtype
    and memory order (out= holds W alone).

    Errors, each naming the argument, what it got and what fits: TypeError
    for a wrong number of positional arguments (3 or 4) or an argument of the
    wrong kind or class; ValueError for shapes and values; MemoryError when
    memory runs out. A refused call writes and keeps nothing.
    """
    call = _read_call(arrays, out=out, dtype=dtype, threads=threads, outside=outside,
                      gradient=gradient)
    if call.frames is not None:
        _run(call)
    results = [call.result, *call.gradients]
    if call.outside is not None:
        results.append(call.outside)
    return results[0] if len(results) == 1 else tuple(results)


# Elements of the float64 stage of a result the core cannot write itself
# (float32, or a Fortran-ordered batch): a batch runs through it a few frames
# at a time, so that float32 results keep their half of the memory.
_STAGE_ELEMENTS = 1 << 24


def _run(call):
    if not call.staged:
        _velmora.warp_frames(call.frames, call.fallback, call.u, call.v, call.target, call.mask,
                             call.threads, call.fresh, *call.gradient_targets)
        return
    count = call.frames.shape[0]
    per = max(1, _STAGE_ELEMENTS // max(1, call.frames[0].size))
    targets = (call.target,) + call.gradient_targets
    stages = [_np.empty((min(per, count),) + call.frames.shape[1:]) for _ in targets]
    for first in range(0, count, per):
        part = slice(first, min(first + per, count))
        held = [stage[:part.stop - first] for stage in stages]
        mask = None if call.mask is None else call.mask[part]
        _velmora.warp_frames(call.frames[part], call.fallback[part], call.u[part], call.v[part], held[0],
                             mask, call.threads, first == 0, *held[1:])
        for target, values in zip(targets, held):
            _np.copyto(target[part], values)  # float32: rounded once, to nearest


warp.__signature__ = _inspect.Signature(
    [_inspect.Parameter(name, _inspect.Parameter.POSITIONAL_ONLY) for name in ("A", "B", "U")]
    + [_inspect.Parameter("V", _inspect.Parameter.POSITIONAL_ONLY, default=None)]
    + [_inspect.Parameter(name, _inspect.Parameter.KEYWORD_ONLY, default=default)
       for name, default in (("out", None), ("dtype", None), ("threads", None), ("outside", False),
                             ("gradient", False))]
)
