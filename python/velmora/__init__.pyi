from typing import Literal, Optional, Tuple, Union, overload

import numpy as np
import numpy.typing as npt

__version__: str

# The classes the warp reads; integer classes are divided by 255.
Sample = Union[
    np.float64, np.float32, np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32
]

@overload
def warp(
    A: npt.NDArray[Sample],
    B: npt.NDArray[Sample],
    U: npt.NDArray[Sample],
    V: npt.NDArray[Sample],
    /,
    *,
    threads: Optional[int] = ...,
    outside: Literal[False] = ...,
) -> npt.NDArray[np.float64]: ...
@overload
def warp(
    A: npt.NDArray[Sample],
    B: npt.NDArray[Sample],
    U: npt.NDArray[Sample],
    V: npt.NDArray[Sample],
    /,
    *,
    threads: Optional[int] = ...,
    outside: Literal[True],
) -> Tuple[npt.NDArray[np.float64], npt.NDArray[np.bool_]]: ...
