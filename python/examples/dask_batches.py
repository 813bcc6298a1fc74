"""Warps a sequence of frame pairs with their flows on a dask.distributed
cluster, one frame pair per task, and reports how well each flow explains its
pair: the mean absolute difference between frame 1 and frame 2 warped back
onto it, over the pixels where the flow stays inside frame 2.

The sequence is a folder of .npy files -- frame_0000.npy, frame_0001.npy, ...
(uint8 (H, W, 3)) and flow_0000.npy, ... (float32 (H, W, 2), the flow from
frame i to frame i + 1, u then v, as flow networks give it) -- which every
worker reads itself; --make writes a synthetic one.

    # a local cluster of 4 worker processes, one thread each
    python3 dask_batches.py --make --frames 40 --size 1080x1920 /tmp/sequence
    python3 dask_batches.py --workers 4 /tmp/sequence

    # the same on a cluster already running: the folder must be visible to
    # every worker under the same path, and each worker must run the Python
    # velmora is installed in -- a bare `dask worker` runs the system's
    # Python, so start it from the venv:
    #   ~/velmora-venv/bin/python -m distributed.cli.dask_worker --nthreads 1 tcp://10.0.0.5:8786
    ~/velmora-venv/bin/python dask_batches.py --scheduler tcp://10.0.0.5:8786 /shared/sequence

    # the same frames in this one process, on all its threads, to compare
    python3 dask_batches.py --local /tmp/sequence

Each task calls velmora.warp with threads=1: the cluster's parallelism is its
workers, and one thread per worker keeps them from competing for the cores.
The bits are those of a plain call, whatever runs it.
"""
import argparse
import os
import time

import numpy as np

import velmora


def frame_path(folder, index):
    return os.path.join(folder, f"frame_{index:04d}.npy")


def flow_path(folder, index):
    return os.path.join(folder, f"flow_{index:04d}.npy")


def make_sequence(folder, frames, height, width, seed=1):
    """A synthetic scene drifting 7 pixels left and 3 down per frame, with
    noise: frames + 1 images and the `frames` flows that explain them."""
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    y, x = np.mgrid[0:height, 0:width].astype(np.float32)
    flow = np.stack([np.full((height, width), -7.0), np.full((height, width), 3.0)], axis=2)
    for index in range(frames + 1):
        scene = np.stack([np.sin((x + 7 * index) / 23 + c) * np.cos((y - 3 * index) / 17 - c)
                          for c in range(3)], axis=2)
        noise = rng.normal(0, 0.05, scene.shape)
        np.save(frame_path(folder, index), np.clip((scene + noise + 1) * 127.5, 0, 255).astype(np.uint8))
        if index < frames:
            np.save(flow_path(folder, index), flow.astype(np.float32))


def load_pair(folder, index):
    """Frame 1 (A), frame 2 (B) and the flow from 1 to 2 (U, V)."""
    flow = np.load(flow_path(folder, index))
    return (np.load(frame_path(folder, index)), np.load(frame_path(folder, index + 1)),
            flow[:, :, 0], flow[:, :, 1])


def warp_pair(folder, index, threads=1):
    """Frame 2 warped onto frame 1 by their flow, and where frame 1 was taken."""
    A, B, U, V = load_pair(folder, index)
    return velmora.warp(A, B, U, V, threads=threads, outside=True)


def flow_error(folder, index, threads=1):
    """Mean absolute difference (on the 0-to-1 scale of uint8 / 255) between
    frame 1 and frame 2 warped onto it, where the flow stays inside frame 2."""
    warped, outside = warp_pair(folder, index, threads)
    A = np.load(frame_path(folder, index)) / 255.0
    inside = ~outside
    return float(np.abs(warped - A)[inside].mean()) if inside.any() else float("nan")


def frame_count(folder):
    return len([name for name in os.listdir(folder) if name.startswith("flow_")])


def run_on_cluster(client, folder, task=flow_error, show_progress=True):
    """One task per frame pair on the cluster behind `client`; their results in order."""
    from dask.distributed import progress

    futures = client.map(task, [folder] * frame_count(folder), range(frame_count(folder)), pure=False)
    if show_progress:
        progress(futures)
        print()
    return client.gather(futures)


def run_here(folder, task=flow_error, threads=None):
    """The same frames one after another in this process, each call on `threads`."""
    return [task(folder, index, threads) for index in range(frame_count(folder))]


def local_cluster(workers):
    """A cluster of `workers` processes on this machine with one thread each."""
    from dask.distributed import Client, LocalCluster

    cluster = LocalCluster(n_workers=workers, threads_per_worker=1, processes=True,
                           dashboard_address=None)
    return cluster, Client(cluster)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("folder")
    parser.add_argument("--make", action="store_true", help="write a synthetic sequence and stop")
    parser.add_argument("--frames", type=int, default=40)
    parser.add_argument("--size", default="1080x1920", help="HEIGHTxWIDTH of the synthetic frames")
    parser.add_argument("--workers", type=int, default=os.cpu_count())
    parser.add_argument("--scheduler", help="address of a running scheduler, e.g. tcp://host:8786")
    parser.add_argument("--local", action="store_true", help="no cluster: this process, all threads")
    args = parser.parse_args()
    if args.make:
        height, width = (int(n) for n in args.size.split("x"))
        make_sequence(args.folder, args.frames, height, width)
        return
    start = time.perf_counter()
    if args.local:
        errors = run_here(args.folder)
        where = "this process on all its threads"
    else:
        from dask.distributed import Client

        cluster = None
        if args.scheduler:
            client = Client(args.scheduler)
        else:
            cluster, client = local_cluster(args.workers)
        start = time.perf_counter()
        errors = run_on_cluster(client, args.folder)
        where = f"the cluster at {client.scheduler.address}"
        client.close()
        if cluster is not None:
            cluster.close()
    seconds = time.perf_counter() - start
    print(f"{len(errors)} frame pairs on {where}: {len(errors) / seconds:.1f} frames per second")
    print("mean absolute difference per pair:", " ".join(f"{e:.4f}" for e in errors))


if __name__ == "__main__":
    main()
