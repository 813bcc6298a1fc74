from typing import Optional

import numpy as np
import numpy.typing as npt

def warp_frames(
    B: npt.NDArray[np.generic],
    A: npt.NDArray[np.generic],
    U: npt.NDArray[np.generic],
    V: npt.NDArray[np.generic],
    result: npt.NDArray[np.float64],
    outside: Optional[npt.NDArray[np.bool_]],
    threads: Optional[int],
    fresh: bool,
    gradient_x: Optional[npt.NDArray[np.float64]] = ...,
    gradient_y: Optional[npt.NDArray[np.float64]] = ...,
) -> None: ...
def allowed_threads() -> int: ...
def threads_for(elements: int, allowed: int) -> int: ...
