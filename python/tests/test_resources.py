"""Reference counts and memory: the arrays and records handed out own nothing twice, and
10,000 open/read/close cycles leave the process's memory where it was."""

import gc
import sys
import threading

import numpy as np

from foundation import iff, image


def rss_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS")


def test_results_hold_one_reference(tmp_path):
    path = tmp_path / "r.iff"
    image.write(path, np.zeros((4, 4, 3), np.uint8))
    pixels = image.read(path)
    assert sys.getrefcount(pixels) == 2
    with iff.open(path) as f:
        chunk = next(f)
    assert sys.getrefcount(chunk) == 2
    data = b"x" * 100
    before = sys.getrefcount(data)
    with iff.open(tmp_path / "w.iff", "w") as f:
        with iff.group(f, "TEST"):
            f.write_chunk("ABCD", data)
    assert sys.getrefcount(data) == before


def test_no_leak_over_ten_thousand_cycles(tmp_path):
    path = tmp_path / "cycle.iff"
    image.write(path, np.full((8, 8, 4), 200, np.uint8), tile=(4, 4))

    def cycle():
        with iff.open(path) as f:
            for _ in f:
                pass
        image.read(path)

    for _ in range(500):  # warm up the allocators
        cycle()
    gc.collect()
    objects = len(gc.get_objects())
    before = rss_kib()
    for _ in range(10_000):
        cycle()
    gc.collect()
    assert len(gc.get_objects()) - objects < 50
    assert rss_kib() - before < 2048, "resident memory grew by more than 2 MiB"


def test_threads_read_at_once(tmp_path):
    # Calls release the GIL and serialise on the library: threads get correct results.
    paths = []
    for i in range(4):
        path = tmp_path / f"t{i}.iff"
        image.write(path, np.full((64, 64, 3), i * 50, np.uint8))
        paths.append(path)
    failures = []

    def work(i):
        for _ in range(20):
            if not (image.read(paths[i]) == i * 50).all():
                failures.append(i)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert failures == []


def test_long_calls_let_other_threads_run(tmp_path):
    # With a switch interval far longer than the test, a thread that waits for the GIL gets it
    # only when the holder gives it up: the counter moves during image.read only if the read
    # releases the GIL.
    import time
    path = tmp_path / "big.iff"
    image.write(path, np.zeros((1024, 1024, 4), np.uint16), compression="none")
    counter = [0]
    stop = threading.Event()

    def spin():
        while not stop.is_set():
            counter[0] += 1
            time.sleep(0)  # gives the GIL back each turn

    previous = sys.getswitchinterval()
    thread = threading.Thread(target=spin)
    sys.setswitchinterval(1000.0)
    try:
        thread.start()
        moved = 0
        for _ in range(5):
            before = counter[0]
            image.read(path)
            moved += counter[0] - before
    finally:
        stop.set()
        sys.setswitchinterval(previous)
        thread.join()
    assert moved > 0
