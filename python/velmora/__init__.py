"""Velmora: frame B warped by a dense flow field (U, V) with bicubic
interpolation, frame A's pixel wherever the moved position leaves B -- the
same bits as the MATLAB and Octave module.

    import velmora
    W = velmora.warp(A, B, U, V)
    W, outside = velmora.warp(A, B, U, V, outside=True)
"""
import inspect as _inspect

from . import _velmora

__all__ = ["warp"]
__version__ = "0.1.0"


def warp(*arrays, threads=None, outside=False):
    """Frame B warped by the flow (U, V) onto frame A: W = warp(A, B, U, V).

    For the pixel at column x, row y (0-based) with displacement
    (u, v) = (U[y, x], V[y, x]), W[y, x] is B sampled with bicubic Hermite
    interpolation at (x + u, y + v); where that position leaves B (x + u < 0,
    x + u > width - 1, y + v < 0 or y + v > height - 1) W[y, x] is A[y, x].
    A position with a NaN coordinate counts as inside (its pixel becomes NaN);
    an infinite one is outside. Each channel is interpolated on its own with
    the pixel's one displacement. The bits are those of the MATLAB and Octave
    module's W = Velmora(A, B, U, V).

    Arrays: NumPy arrays of float64, float32, int8, uint8, int16, uint16,
    int32 or uint32, each input its own class; integer classes are divided by
    255 as they are read (the flows too: a uint8 flow of 255 moves one pixel),
    and the result is not scaled back. A and B are (H, W) or (H, W, C); U and V
    either have A's shape (only their first channel is read) or are (H, W),
    serving every channel.

    Result: a new float64 array of A's shape, in A's memory order (Fortran
    order when A is Fortran-contiguous and read where it lies, else C
    order). C- and Fortran-contiguous inputs are read where they lie; any
    other input (a strided view, swapped bytes, unaligned data) is first
    copied once into C order. The inputs are never written.

    threads: the most threads this call uses, or None for the module's
    default: VELMORA_THREADS, else OMP_NUM_THREADS, else the CPUs this
    process may run on. Either way capped at those CPUs, and a small frame
    uses fewer (the module's rule: a thread must have work worth what it
    costs to start). The interpreter's lock
    is released while the warp runs, so calls from several Python threads
    run at once. The thread count never changes a bit of the result.

    outside: when True, returns (W, outside) where outside is a bool (H, W)
    array in A's order, True exactly where the moved position left B and A's
    pixel was taken.

    Refusals, in the module's order and with its messages: a positional
    argument count other than four, ValueError "Only four input arguments
    are allowed!"; then A, B, U and V in turn: a SciPy sparse matrix,
    TypeError "Sparse arrays are not supported!"; anything but a NumPy array
    of the eight classes (bool, complex, int64, object, lists...), TypeError
    "Unknown type of the image!"; other than 2 or 3 dimensions, ValueError
    "The image doesn't have the appropriate dimension!"; more than
    2**31 - 1 elements or pixels, ValueError "The image is too large!"; then
    shapes that do not agree, ValueError "Image size does not match!". No
    memory, MemoryError "Out of memory!". A refused call keeps nothing.
    """
    return _velmora.warp(arrays, threads, outside)


warp.__signature__ = _inspect.Signature(
    [_inspect.Parameter(name, _inspect.Parameter.POSITIONAL_ONLY) for name in ("A", "B", "U", "V")]
    + [
        _inspect.Parameter("threads", _inspect.Parameter.KEYWORD_ONLY, default=None),
        _inspect.Parameter("outside", _inspect.Parameter.KEYWORD_ONLY, default=False),
    ]
)
