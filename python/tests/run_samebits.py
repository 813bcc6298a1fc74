"""Runs every case of a same-bits case file through velmora.warp and writes
the result file, as the other entries' runners do (tests/samebits/CaseFile.h):

    run_samebits.py [--gradient] CASEFILE RESULTFILE

With --gradient each call asks for gradient=True, and W, Wx and Wy are
written stacked, as RunCases.cpp --outputs 3 writes VelmoraGradient's three
outputs. Each case is called twice: with its arrays as the case file holds
them (Fortran order) and with C-order copies asking for the mask too; both
must give the same bits (a NaN any NaN: the two orders take different routes). A
flow of fewer dimensions than A is given the trailing extent of 1 that MATLAB
and Octave give it, so the call is the one the other entries see.

The calls the module refuses ("refused: ..." cases) velmora.warp answers its
own way -- its own errors, and it takes a flow of one channel for every
channel -- so each is checked against that answer (REFUSED) and written as
the module's refusal, leaving the comparison to the arrays.
"""
import struct
import sys

import numpy as np

import velmora

# Class ids as the hosts number them; char (4) and the 64-bit integers stay
# classes NumPy has but the module refuses.
DTYPES = {3: np.bool_, 4: np.dtype("V2"), 6: np.float64, 7: np.float32, 8: np.int8, 9: np.uint8,
          10: np.int16, 11: np.uint16, 12: np.int32, 13: np.uint32, 14: np.int64, 15: np.uint64}
# Case name (before its shape and classes): velmora.warp's answer (its exception, or None for a result that
# equals the call with the flows' channel dropped) and the module's message.
REFUSED = {
    "refused: U transposed": (ValueError, "Image size does not match!"),
    "refused: 3 channels, flow of 1": (None, "Image size does not match!"),
    "refused: A int64": (TypeError, "Unknown type of the image!"),
    "refused: B 4-D": (ValueError, "The image doesn't have the appropriate dimension!"),
}


class Reader:
    def __init__(self, data):
        self.data, self.at = data, 0

    def take(self, count):
        chunk = self.data[self.at:self.at + count]
        if len(chunk) != count:
            raise ValueError("the case file ends early")
        self.at += count
        return chunk

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]


def read_cases(path):
    with open(path, "rb") as file:
        reader = Reader(file.read())
    if reader.take(8) != b"VLMCASES":
        raise ValueError(path + " is not a case file")
    cases = []
    for _ in range(reader.u32()):
        name = reader.take(reader.u32()).decode()
        inputs = []
        for _ in range(4):
            dtype = np.dtype(DTYPES[reader.i32()])
            dims = [reader.i32() for _ in range(reader.i32())]
            count = int(np.prod(dims, dtype=np.int64))
            elements = np.frombuffer(reader.take(count * dtype.itemsize), dtype=dtype.newbyteorder("<"))
            inputs.append(elements.astype(dtype).reshape(dims, order="F"))
        if inputs[0].ndim == 3:
            for i in (2, 3):
                if inputs[i].ndim == 2:
                    inputs[i] = inputs[i].reshape(inputs[i].shape + (1,), order="F")
        cases.append((name, inputs))
    return cases


def warped(inputs, gradient, **options):
    """velmora.warp's arrays as a list: W, with gradient Wx and Wy, then the mask if asked for."""
    result = velmora.warp(*inputs, gradient=gradient, **options)
    return list(result) if isinstance(result, tuple) else [result]


def refused_case(name, inputs, gradient):
    known = [key for key in REFUSED if name.startswith(key + ",")]
    if not known:
        raise AssertionError("a refused case velmora.warp's table does not know")
    error, message = REFUSED[known[0]]
    if error is None:
        squeezed = [inputs[0], inputs[1], inputs[2][..., 0], inputs[3][..., 0]]
        expected = warped(squeezed, gradient)
        if [bits(a).tobytes() for a in warped(inputs, gradient)] != [bits(a).tobytes() for a in expected]:
            raise AssertionError("a flow of one channel gives other bits than the (H, W) flow")
    else:
        try:
            velmora.warp(*inputs, gradient=gradient)
        except error:
            pass
        else:
            raise AssertionError(f"velmora.warp does not raise {error.__name__}")
    return ("error", None, message)


def bits(array):
    return np.ascontiguousarray(array).view(np.uint64)


def run_case(name, inputs, gradient):
    if name.startswith("refused:"):
        return refused_case(name, inputs, gradient)
    results = warped(inputs, gradient)
    *others, mask = warped([np.ascontiguousarray(a) for a in inputs], gradient, outside=True)
    if mask.shape != inputs[0].shape[:2] or mask.dtype != np.bool_:
        raise AssertionError("the mask is not a bool array of A's rows and columns")
    for label, result, other in zip(("W", "Wx", "Wy"), results, others):
        if not result.flags.f_contiguous or not other.flags.c_contiguous or result.shape != inputs[0].shape:
            raise AssertionError(f"{label} is not in A's shape and order")
        # The two orders take different routes, whose NaN payloads the
        # arithmetic leaves open: a NaN matches any NaN, every other element
        # its bits.
        nan_both = np.isnan(result) & np.isnan(other)
        differing = np.flatnonzero((bits(result) != bits(other)) & ~nan_both)
        if differing.size:
            i = np.unravel_index(differing[0], result.shape)
            raise AssertionError(f"{label}, element {i}: Fortran order {result[i]!r}, C order {other[i]!r}")
    return ("array", results)


def write_results(path, outcomes):
    with open(path, "wb") as file:
        file.write(b"VLMRSLTS" + struct.pack("<I", len(outcomes)))
        for result in outcomes:
            if result[0] == "error":
                message = result[2].encode()
                file.write(struct.pack("<II", 1, len(message)) + message)
                continue
            arrays = result[1]
            dims = list(arrays[0].shape)
            while len(dims) > 2 and dims[-1] == 1:
                dims.pop()
            if len(arrays) > 1:
                dims.append(len(arrays))
            file.write(struct.pack("<Ii", 0, len(dims)) + struct.pack(f"<{len(dims)}i", *dims))
            for array in arrays:
                file.write(array.ravel(order="F").astype("<f8").tobytes())


def main(case_file, result_file, gradient):
    outcomes = []
    for number, (name, inputs) in enumerate(read_cases(case_file), 1):
        try:
            outcomes.append(run_case(name, inputs, gradient))
        except AssertionError as failure:
            print(f"case {number} ({name}): {failure}", file=sys.stderr)
            return 1
    write_results(result_file, outcomes)
    refused = sum(result[0] == "error" for result in outcomes)
    print(f"{len(outcomes)} cases run through velmora.warp (gradient={gradient}) in both orders, "
          f"{refused} refused; "
          f"results in {result_file}")
    return 0


if __name__ == "__main__":
    arguments = sys.argv[1:]
    with_gradient = arguments[:1] == ["--gradient"]
    if with_gradient:
        arguments = arguments[1:]
    if len(arguments) != 2:
        print("usage: run_samebits.py [--gradient] CASEFILE RESULTFILE", file=sys.stderr)
        sys.exit(2)
    sys.exit(main(arguments[0], arguments[1], with_gradient))
