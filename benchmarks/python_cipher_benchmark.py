"""Cipher.encrypt from Python against the many-block path called from C++,
side by side in one run: 2^24 blocks (128 MiB) a call, the two measured in
turn so that the machine's load falls on both alike. Also two Python
threads encrypting at once against one thread doing the same work.

Run by `cmake --workflow --preset benchmarks` (after the Google Benchmark
suite), or by hand:
    PYTHONPATH=build/release/python python3 benchmarks/python_cipher_benchmark.py [--repeats N]
"""

import argparse
import statistics
import threading
import time

import numpy as np

import lanemix

BLOCKS = 1 << 24


def seconds(call) -> float:
    started = time.perf_counter()
    call()
    return time.perf_counter() - started


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--repeats", type=int, default=15, help="measurements of each (default 15)")
    repeats = parser.parse_args().repeats

    cipher = lanemix.Cipher(bytes(range(16)))
    blocks = np.arange(BLOCKS, dtype=np.uint64)
    other = blocks.copy()
    cipher.encrypt(blocks)  # pages touched, implementation chosen
    python_times, native_times, one_thread, two_threads = [], [], [], []
    for _ in range(repeats):
        python_times.append(seconds(lambda: cipher.encrypt(blocks)))
        native_times.append(cipher._native.time_encrypt_blocks(BLOCKS, 1))
        one_thread.append(seconds(lambda: (cipher.encrypt(blocks), cipher.encrypt(other))))

        def both():
            worker = threading.Thread(target=cipher.encrypt, args=(other,))
            worker.start()
            cipher.encrypt(blocks)
            worker.join()

        two_threads.append(seconds(both))

    def rate(times):  # blocks a second of the best and the median run
        return BLOCKS / min(times), BLOCKS / statistics.median(times)

    py_best, py_median = rate(python_times)
    cc_best, cc_median = rate(native_times)
    ratios = [n / p for p, n in zip(python_times, native_times)]
    print(f"lanemix {lanemix.implementation()}: {BLOCKS} blocks a call, {repeats} calls each, in turn")
    print(f"  Cipher.encrypt (Python, numpy uint64 array)  best {py_best / 1e6:8.1f} M blocks/s"
          f"  median {py_median / 1e6:8.1f} M blocks/s")
    print(f"  encrypt_blocks (C++, the same buffer size)   best {cc_best / 1e6:8.1f} M blocks/s"
          f"  median {cc_median / 1e6:8.1f} M blocks/s")
    print(f"  Python / C++ throughput: best {py_best / cc_best:.3f}, median of the paired ratios "
          f"{statistics.median(ratios):.3f}")
    speedup = [one / two for one, two in zip(one_thread, two_threads)]
    print(f"  two Python threads at once against one doing both: {statistics.median(speedup):.2f}x (median); "
          f"1.00x would mean the GIL serialises them")


if __name__ == "__main__":
    main()
