from typing import Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

def warp(
    arrays: Tuple[object, ...], threads: Optional[int], outside: bool
) -> Union[npt.NDArray[np.float64], Tuple[npt.NDArray[np.float64], npt.NDArray[np.bool_]]]: ...
def allowed_threads() -> int: ...
def threads_for(elements: int, allowed: int) -> int: ...
