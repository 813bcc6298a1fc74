"""The dask.distributed example on a short sequence with two one-thread
workers: every frame pair's result has the bits of a plain call."""
import os
import sys

import numpy as np
import pytest

from conftest import bits_equal

EXAMPLES = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples")


def test_the_cluster_gives_the_bits_of_plain_calls(tmp_path, monkeypatch):
    pytest.importorskip("dask.distributed", reason="python3-distributed is not installed")
    # The workers are new processes: they find the example and velmora by PYTHONPATH.
    monkeypatch.syspath_prepend(EXAMPLES)
    monkeypatch.setenv("PYTHONPATH", os.pathsep.join([EXAMPLES] + sys.path))
    import dask_batches

    import velmora

    folder = str(tmp_path / "sequence")
    dask_batches.make_sequence(folder, frames=5, height=72, width=96)
    cluster, client = dask_batches.local_cluster(2)
    try:
        assert len(client.scheduler_info()["workers"]) == 2
        warped = dask_batches.run_on_cluster(client, folder, task=dask_batches.warp_pair,
                                             show_progress=False)
        errors = dask_batches.run_on_cluster(client, folder, show_progress=False)
    finally:
        client.close()
        cluster.close()
    assert len(warped) == 5
    for index, (result, outside) in enumerate(warped):
        A, B, U, V = dask_batches.load_pair(folder, index)
        expected, expected_outside = velmora.warp(A, B, U, V, outside=True)
        bits_equal(expected, result)
        assert np.array_equal(expected_outside, outside)
    assert errors == dask_batches.run_here(folder)
    assert all(0 <= e < 0.1 for e in errors), errors
