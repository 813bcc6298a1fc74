#!/usr/bin/python3
"""Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/.

The files are committed; run this again only to change the seeds. Each seed
is a small, hand-chosen input that reaches one path of the code under test.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def name_field(text):
    raw = text.encode("ascii")[:16]
    return raw + b"\0" * (16 - len(raw))


def stream(width, height, channels, flag=0, samples=(), name=None):
    field = name if isinstance(name, bytes) else name_field(name or "double")
    body = struct.pack("<iiiB", width, height, channels, flag)
    return field + body + b"".join(struct.pack("<d", s) for s in samples)


def reader_seeds():
    nan, inf = float("nan"), float("inf")
    full = stream(2, 2, 3, 1, [i * 0.5 - 2 for i in range(12)])
    return {
        "two-by-one": stream(2, 1, 1, 0, [1.0, 2.0]),
        "rgb-2x2-flag": full,
        "empty-shape": stream(0, 5, 3),
        "zero-channels": stream(4, 2, 0),
        "specials": stream(3, 1, 1, 255, [nan, -inf, -0.0]),
        "upper-case-name": stream(1, 1, 1, 0, [7.0], name="DOUBLE"),
        "junk-after-nul": stream(1, 1, 1, 0, [3.0], name=b"double\0junk\xff\x01\x02\x03\x04"),
        "name-uint16": stream(1, 1, 1, 0, [1.0], name="uint16"),
        "name-single": stream(1, 1, 1, 0, [1.0], name="single"),
        "name-no-nul": stream(1, 1, 1, 0, [1.0], name=b"doubledoubledoub"),
        "negative-width": stream(-1, 1, 1, 0, [1.0]),
        "product-wraps": stream(65536, 65536, 1, 0, [1.0]),
        "int32-max-no-data": stream(2147483647, 1, 1),
        "large-valid-short": stream(1000, 1000, 1, 0, [1.0, 2.0]),
        "truncated-header": full[:22],
        "truncated-samples": full[:70],
        "trailing-junk": stream(1, 1, 1, 0, [5.0]) + b"tail" * 3,
        "two-images": stream(1, 1, 1, 0, [5.0]) + stream(1, 1, 1, 0, [6.0]),
    }


# Gateway input layout: see GatewayFuzzer.cpp. Class indices of its table.
DOUBLE, SINGLE, INT8, UINT8, INT16, UINT16, INT32, UINT32 = 0, 1, 2, 3, 4, 5, 6, 7
LOGICAL, CHAR, INT64 = 11, 12, 13
RAW, SPECIAL, SMALL = 0, 2, 4
DIMS2, DIMS3, DIMS0, DIMS1, DIMS4 = 0, 3, 5, 6, 7
OWN = 8


def array(cls, mode, dims_code, sizes, values, sparse=False):
    """An array with its own dimensions."""
    head = bytes([cls | (16 if sparse else 0) | (mode << 5), dims_code | OWN])
    return head + bytes(sizes) + bytes(values)


def shared(cls, mode, values):
    """An array that takes array 0's dimensions."""
    return bytes([cls | (mode << 5), DIMS2]) + bytes(values)


def call(arrays, inputs=0, outputs=0, sharing=True):
    return bytes([inputs, outputs, 0 if sharing else 1]) + b"".join(arrays)


def gateway_seeds():
    four_by_three = list(range(12))
    return {
        "double-zero-flow": call([
            array(DOUBLE, SMALL, DIMS2, [3, 4], four_by_three),
            shared(DOUBLE, SMALL, four_by_three),
            shared(DOUBLE, SMALL, [0] * 12),
            shared(DOUBLE, SMALL, [0] * 12)]),
        "uint8-frames-small-flow": call([
            array(UINT8, RAW, DIMS2, [4, 4], range(0, 255, 16)),
            shared(UINT8, RAW, range(255, 0, -16)),
            shared(DOUBLE, SMALL, [4, 12, 252, 0] * 4),
            shared(DOUBLE, SMALL, [0, 8, 248, 20] * 4)]),
        "rgb-specials": call([
            array(SINGLE, SPECIAL, DIMS3, [2, 3, 3], range(18)),
            shared(DOUBLE, SPECIAL, range(18)),
            shared(DOUBLE, SPECIAL, [0, 7, 8, 9, 1, 2] * 3),
            shared(INT16, SMALL, [1, 0, 255, 3, 0, 0] * 3)]),
        "integer-flow": call([
            array(INT32, RAW, DIMS2, [2, 2], [1] * 16),
            shared(UINT32, RAW, [2] * 16),
            shared(UINT8, RAW, [255, 0, 0, 0]),
            shared(INT8, RAW, [0, 0x81, 0, 0])]),
        "empty-frames": call([
            array(DOUBLE, RAW, DIMS2, [0, 0], []),
            shared(DOUBLE, RAW, []), shared(DOUBLE, RAW, []), shared(DOUBLE, RAW, [])]),
        "three-inputs": call([array(DOUBLE, RAW, DIMS2, [1, 1], [0] * 8)] * 3, inputs=6 | (3 << 3)),
        "five-inputs": call([array(DOUBLE, RAW, DIMS2, [1, 1], [0] * 8)] * 5, inputs=7),
        "no-output": call([array(DOUBLE, RAW, DIMS2, [1, 1], [0] * 8)] * 4, outputs=7),
        "two-outputs": call([array(DOUBLE, RAW, DIMS2, [1, 1], [0] * 8)] * 4, outputs=15),
        "logical-input": call([
            array(DOUBLE, RAW, DIMS2, [1, 2], [0] * 16),
            shared(LOGICAL, RAW, [1, 0]), shared(DOUBLE, RAW, [0] * 16), shared(DOUBLE, RAW, [0] * 16)]),
        "int64-input": call([array(INT64, RAW, DIMS2, [1, 1], [0] * 8)] * 4),
        "char-input": call([array(CHAR, RAW, DIMS2, [1, 1], [65, 0])] * 4),
        "four-dims": call([array(DOUBLE, RAW, DIMS4, [1, 1, 1, 2], [0] * 16)] * 4),
        "zero-dims": call([array(DOUBLE, RAW, DIMS0, [], [0] * 8)] * 4),
        "one-dim": call([array(DOUBLE, RAW, DIMS1, [3], [0] * 24)] * 4),
        "too-large": call([array(DOUBLE, RAW, DIMS2, [0xF3, 0xF3], [])] * 4),
        "negative-size": call([array(UINT8, RAW, DIMS3, [2, 0xF0, 1], [])] * 4),
        # No elements, but INT32_MAX rows: nothing to convert, so nothing to loop over.
        "empty-but-tall": call([
            array(SINGLE, RAW, DIMS3, [0xF2, 0, 0], []),
            shared(DOUBLE, RAW, []), shared(DOUBLE, RAW, []), shared(DOUBLE, RAW, [])]),
        "empty-tall-column": call([array(UINT8, RAW, DIMS3, [0xF2, 1, 0], [])] * 4),
        "sparse": call([
            array(DOUBLE, RAW, DIMS2, [2, 2], [0] * 32),
            array(DOUBLE, RAW, DIMS2, [2, 2], [2], sparse=True),
            shared(DOUBLE, RAW, [0] * 32), shared(DOUBLE, RAW, [0] * 32)]),
        "shape-mismatch": call([
            array(DOUBLE, SMALL, DIMS3, [2, 2, 3], range(12)),
            shared(DOUBLE, SMALL, range(12)),
            array(DOUBLE, SMALL, DIMS2, [2, 2], [0] * 4),
            shared(DOUBLE, SMALL, [0] * 12)]),
        "transposed-flow": call([
            array(DOUBLE, SMALL, DIMS2, [2, 3], range(6)),
            shared(DOUBLE, SMALL, range(6)),
            array(DOUBLE, SMALL, DIMS2, [3, 2], [0] * 6),
            array(DOUBLE, SMALL, DIMS2, [3, 2], [0] * 6)]),
    }


def write(target, seeds):
    folder = os.path.join(HERE, "corpus", target)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as out:
            out.write(data)


if __name__ == "__main__":
    write("stream_reader", reader_seeds())
    write("gateway", gateway_seeds())
