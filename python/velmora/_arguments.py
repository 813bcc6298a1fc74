"""velmora.warp's arguments read into what the compiled core takes: frames
(N, H, W, C) and displacements (N, H, W) viewed where they lie, copied only
where the core cannot read them (swapped bytes, unaligned elements, float16)
and then only the channel read; the result's array and the mask's. Every
refusal names the argument, what it got and what fits."""
import numbers
import operator
from dataclasses import dataclass
from typing import Optional

import numpy as np

# The classes the core reads where they lie; float16 is read through its
# exact float32 copy.
_READ = frozenset(np.dtype(name) for name in
                  ("float64", "float32", "int8", "uint8", "int16", "uint16", "int32", "uint32"))
_TAKEN = _READ | {np.dtype(np.float16)}
_ACCEPTED = "float64, float32, float16, int8, uint8, int16, uint16, int32 or uint32"
_RESULT_DTYPES = (np.dtype(np.float64), np.dtype(np.float32))
_LIMIT = 2**31 - 1
# np.shares_memory's bound on its search before it gives up (and the arrays
# count as sharing).
_OVERLAP_WORK = 100_000


@dataclass
class Call:
    """One call, read: the core's views (None when the result is empty) and
    the arrays to return."""
    frames: Optional[np.ndarray]     # B (N, H, W, C)
    fallback: Optional[np.ndarray]   # A (N, H, W, C), zero strides for one frame or a number
    u: Optional[np.ndarray]          # (N, H, W)
    v: Optional[np.ndarray]
    target: Optional[np.ndarray]     # the result's (N, H, W, C) view
    mask: Optional[np.ndarray]       # bool (N, H, W) the core writes, or None
    fresh: bool                      # the result was allocated here
    staged: bool                     # the core writes a float64 stage, copied into target
    result: np.ndarray               # W as returned: out, or a new array
    outside: Optional[np.ndarray]    # the mask as returned
    threads: Optional[int]
    gradients: tuple = ()            # Wx and Wy as returned, when asked for
    gradient_targets: tuple = ()     # their (N, H, W, C) views


def _kind_name(value):
    return type(value).__name__


def _refuse_kind(value, name):
    if isinstance(value, np.ma.MaskedArray):
        raise TypeError(f"{name}: masked arrays are not supported (their mask would be ignored); "
                        f"pass {name}.filled(value) for the elements to use")
    if type(value).__module__.startswith("scipy.sparse"):
        raise TypeError(f"{name}: sparse matrices are not supported; pass {name}.toarray()")


def _array(value, name):
    """An input as an ndarray of a class the warp reads, without a copy where
    numpy.asarray makes none (NumPy arrays, buffers, CPU tensors), or of
    one that offers only DLPack."""
    _refuse_kind(value, name)
    only_dlpack = hasattr(value, "__dlpack__") and not hasattr(value, "__array__") \
        and not hasattr(value, "__array_interface__")
    array = np.from_dlpack(value) if only_dlpack else np.asarray(value)
    dtype = array.dtype
    if dtype.newbyteorder("=") in _TAKEN:
        return array
    if dtype == object and not isinstance(value, np.ndarray):
        raise TypeError(f"{name}: expected an array of real numbers, got {_kind_name(value)}")
    raise TypeError(f"{name}: dtype {dtype} is not supported; expected {_ACCEPTED}")


def _fallback(value):
    """A as (its array, None), or as (None, the float64 value of a real
    number or of an array of no dimensions)."""
    if isinstance(value, (bool, np.bool_)):
        raise TypeError("A: expected an array or a real number, got bool")
    if isinstance(value, numbers.Real):
        return None, float(value)
    array = _array(value, "A")
    return (None, float(array)) if array.ndim == 0 else (array, None)


def _readable(array):
    """The array itself when the core reads it where it lies, else its one
    copy in C order (float16 as its exact float32 values)."""
    dtype = array.dtype
    wanted = np.dtype(np.float32) if dtype.kind == "f" and dtype.itemsize == 2 else dtype.newbyteorder("=")
    if dtype == wanted and array.flags.aligned and all(s % dtype.itemsize == 0 for s in array.strides):
        return array
    return np.array(array, dtype=wanted, order="C")


def read_threads(threads):
    """None, or the count asked for, at least 1 (the core caps it at the CPUs)."""
    if threads is None:
        return None
    fits = "expected None or an integer >= 1"
    if isinstance(threads, (bool, np.bool_)):
        raise TypeError(f"threads: {fits}, got bool")
    if isinstance(threads, np.ndarray) and threads.ndim != 0:
        raise TypeError(f"threads: {fits}, got an array of shape {threads.shape}")
    if not hasattr(type(threads), "__index__"):
        raise TypeError(f"threads: {fits}, got {_kind_name(threads)}")
    count = operator.index(threads)  # an __index__ that raises passes its error on
    if count < 1:
        raise ValueError(f"threads: {fits}, got {count}")
    return min(count, _LIMIT)


def _read_flag(value, name):
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name}: expected a bool, got {_kind_name(value)}")
    return bool(value)


def _result_dtype(dtype, out):
    if dtype is not None:
        dtype = np.dtype(dtype)
        if dtype not in _RESULT_DTYPES:
            raise TypeError(f"dtype: expected float64 or float32, got {dtype}")
    if out is None:
        return dtype if dtype is not None else _RESULT_DTYPES[0]
    if not isinstance(out, np.ndarray) or isinstance(out, np.ma.MaskedArray):
        raise TypeError(f"out: expected a NumPy array, got {_kind_name(out)}")
    if out.dtype not in _RESULT_DTYPES:
        raise TypeError(f"out: dtype {out.dtype} is not written; expected float64 or float32")
    if dtype is not None and dtype != out.dtype:
        raise TypeError(f"dtype {dtype} does not match out of dtype {out.dtype}")
    return out.dtype


def _shares_memory(a, b):
    if not np.may_share_memory(a, b):
        return False
    try:
        return np.shares_memory(a, b, max_work=_OVERLAP_WORK)
    except np.TooHardError:
        return True


def _check_out(out, shape, inputs):
    if out.shape != shape:
        raise ValueError(f"out: shape {out.shape} does not fit the result's {shape}")
    if not out.flags.writeable:
        raise ValueError("out: the array is read-only")
    if not (out.flags.c_contiguous or out.flags.f_contiguous) or not out.flags.aligned:
        raise ValueError(f"out: expected a C- or Fortran-contiguous array, got strides {out.strides}")
    for name, array in inputs:
        if _shares_memory(out, array):
            raise ValueError(f"out: shares memory with {name}")


def _frames(array, batch):
    """The (N, H, W, C) view of frames: one frame is N = 1, one channel C = 1."""
    if batch:
        return array
    return array[None] if array.ndim == 3 else array[None, :, :, None]


def read_call(arrays, *, out, dtype, threads, outside, gradient=False):
    if len(arrays) == 4 and arrays[3] is None:
        arrays = arrays[:3]  # V=None: U is the flow (u, v)
    count = len(arrays)
    if count not in (3, 4):
        raise TypeError(f"warp() takes 3 or 4 positional arguments (A, B, U[, V]) but {count} "
                        f"{'was' if count == 1 else 'were'} given")
    threads = read_threads(threads)
    want_outside = _read_flag(outside, "outside")
    want_gradient = _read_flag(gradient, "gradient")
    result_dtype = _result_dtype(dtype, out)

    # Each argument's kind, in turn.
    A, fill = _fallback(arrays[0])
    B = _array(arrays[1], "B")
    flows = [_array(value, name) for value, name in zip(arrays[2:], "UV")]

    # Shapes, against B's.
    if B.ndim not in (2, 3, 4):
        raise ValueError(f"B: expected shape (H, W), (H, W, C) or (N, H, W, C), got {B.shape}")
    batch = B.ndim == 4
    frame = B.shape[1:] if batch else B.shape
    H, W, C = frame[0], frame[1], frame[2] if len(frame) == 3 else 1
    if max(H, W, C) > _LIMIT or H * W > _LIMIT or H * W * C > _LIMIT:
        raise ValueError(f"B: a frame of {H} x {W} x {C} has more than 2**31 - 1 elements or "
                         f"pixels (shape {B.shape})")
    if A is not None and A.shape != B.shape and not (batch and A.shape == frame):
        fits = f"{B.shape} or {frame}" if batch else f"{B.shape}"
        raise ValueError(f"A: shape {A.shape} does not fit B of shape {B.shape}; expected {fits} "
                         f"or a number")
    lead = B.shape[:3] if batch else B.shape[:2]
    if len(flows) == 2:
        fits = [lead, lead + (1,)] + ([B.shape] if B.ndim > len(lead) and frame[-1] != 1 else [])
        for name, flow in zip("UV", flows):
            if flow.shape not in fits:
                raise ValueError(f"{name}: shape {flow.shape} does not fit B of shape {B.shape}; "
                                 f"expected {' or '.join(map(str, fits))}")
        channels = [flow if flow.ndim == len(lead) else flow[..., 0] for flow in flows]
    else:
        pair = lead + (2,)
        if flows[0].shape != pair:
            raise ValueError(f"U: shape {flows[0].shape} does not fit B of shape {B.shape}; with V "
                             f"omitted U is the flow (u, v) of shape {pair}")
        channels = [flows[0][..., 0], flows[0][..., 1]]

    # The result: out, or a new array in A's order (B's when A is a number;
    # C order for a batch).
    inputs = [("A", A), ("B", B)] + list(zip("UV", flows))
    inputs = [(name, array) for name, array in inputs if array is not None]
    if out is not None:
        _check_out(out, B.shape, inputs)
    reference = B if A is None else A
    fortran = not batch and reference.flags.f_contiguous and not reference.flags.c_contiguous
    order = "F" if fortran else "C"
    result = out if out is not None else np.empty(B.shape, result_dtype, order=order)
    # Wx and Wy: new arrays of W's dtype, in W's order.
    gradient_order = "F" if result.flags.f_contiguous and not result.flags.c_contiguous else "C"
    gradients = tuple(np.empty(B.shape, result.dtype, order=gradient_order)
                      for _ in range(2)) if want_gradient else ()
    mask_fortran = not batch and (result.flags.f_contiguous and not result.flags.c_contiguous)
    # The core writes every element of the mask; an empty frame's has no A taken.
    new_mask = np.zeros if B.size == 0 else np.empty
    mask = new_mask(lead, np.bool_, order="F" if mask_fortran else "C") if want_outside else None
    if B.size == 0:
        return Call(None, None, None, None, None, None, False, False, result, mask, threads,
                    gradients)

    # The core writes the result itself where it can: float64, C order or
    # one frame; else a float64 stage whose values are then rounded once
    # into it.
    direct = result.dtype == np.float64 and (result.flags.c_contiguous or not batch) \
        and all(g.flags.c_contiguous == result.flags.c_contiguous for g in gradients)
    frames = _frames(_readable(B), batch)
    if A is None:
        fallback = np.broadcast_to(np.float64(fill), frames.shape)
    elif batch and A.ndim == 3:
        fallback = np.broadcast_to(_readable(A)[None], frames.shape)
    else:
        fallback = _frames(_readable(A), batch)
    u, v = (_readable(flow) if batch else _readable(flow)[None] for flow in channels)
    fresh = out is None
    return Call(frames, fallback, u, v, _frames(result, batch),
                None if mask is None else mask if batch else mask[None], fresh, not direct,
                result, mask, threads, gradients, tuple(_frames(g, batch) for g in gradients))
