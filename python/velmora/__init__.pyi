from typing import Any, Literal, Optional, SupportsIndex, Tuple, Type, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

# The classes the warp reads; integer classes are divided by 255, float16 is
# read as its exact values.
Sample = Union[
    np.float64, np.float32, np.float16, np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32
]
# Anything numpy.asarray turns into an array of those classes.
Frames = npt.ArrayLike
# A in place of a frame: a real number, its float64 value taken where the
# moved position leaves B.
Fill = Union[float, int, np.floating[Any], np.integer[Any]]
ResultClass = Union[Type[np.float64], Type[np.float32], np.dtype[np.float64], np.dtype[np.float32],
                    Literal["float64", "float32"]]
Result = npt.NDArray[Union[np.float64, np.float32]]

@overload
def warp(
    A: Union[Frames, Fill],
    B: Frames,
    U: Frames,
    V: Optional[Frames] = ...,
    /,
    *,
    out: Optional[Result] = ...,
    dtype: Optional[ResultClass] = ...,
    threads: Optional[SupportsIndex] = ...,
    outside: Literal[False] = ...,
    gradient: Literal[False] = ...,
) -> Result: ...
@overload
def warp(
    A: Union[Frames, Fill],
    B: Frames,
    U: Frames,
    V: Optional[Frames] = ...,
    /,
    *,
    out: Optional[Result] = ...,
    dtype: Optional[ResultClass] = ...,
    threads: Optional[SupportsIndex] = ...,
    outside: Literal[True],
    gradient: Literal[False] = ...,
) -> Tuple[Result, npt.NDArray[np.bool_]]: ...
@overload
def warp(
    A: Union[Frames, Fill],
    B: Frames,
    U: Frames,
    V: Optional[Frames] = ...,
    /,
    *,
    out: Optional[Result] = ...,
    dtype: Optional[ResultClass] = ...,
    threads: Optional[SupportsIndex] = ...,
    outside: Literal[False] = ...,
    gradient: Literal[True],
) -> Tuple[Result, Result, Result]: ...
@overload
def warp(
    A: Union[Frames, Fill],
    B: Frames,
    U: Frames,
    V: Optional[Frames] = ...,
    /,
    *,
    out: Optional[Result] = ...,
    dtype: Optional[ResultClass] = ...,
    threads: Optional[SupportsIndex] = ...,
    outside: Literal[True],
    gradient: Literal[True],
) -> Tuple[Result, Result, Result, npt.NDArray[np.bool_]]: ...
