"""Ctrl-C stops long work: SIGINT arrives while the analysis runs without
the GIL, and the call ends with KeyboardInterrupt well before the work
would have."""

import os
import signal
import threading
import time

import numpy as np
import pytest

import lanemix

# Each would run for hours (or, for component, long past the signal).
LONG = [
    ("avalanche", lambda: lanemix.avalanche(samples=0xFFFFFFFF, threads=2)),
    ("symmetry", lambda: lanemix.symmetry(samples=0xFFFFFFFF, threads=2)),
    ("component", lambda: lanemix.component(threads=1)),
    ("trails", lambda: lanemix.trails(threads=1)),
]


@pytest.mark.parametrize("name, call", LONG, ids=[n for n, _ in LONG])
def test_ctrl_c_interrupts(name, call):
    # The handler is Python's own even where the test's parent ignores SIGINT.
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    timer = threading.Timer(0.5, os.kill, (os.getpid(), signal.SIGINT))
    started = time.monotonic()
    try:
        timer.start()
        with pytest.raises(KeyboardInterrupt):
            call()
    finally:
        timer.cancel()
        signal.signal(signal.SIGINT, previous)
    assert time.monotonic() - started < 30


def test_ctrl_c_interrupts_encrypt_between_chunks():
    # SIGINT comes while the main thread is inside one long encrypt; the call
    # ends with the first chunks done and the last not. Should a loaded
    # machine deliver it only after the call, the try is repeated.
    cipher = lanemix.Cipher(bytes(range(16)))
    previous = signal.signal(signal.SIGINT, signal.default_int_handler)
    try:
        for _ in range(3):
            blocks = np.zeros(1 << 26, dtype=np.uint64)
            calling = threading.Event()

            def interrupt():
                calling.wait()
                time.sleep(0.02)  # releases the GIL: the main thread enters encrypt
                os.kill(os.getpid(), signal.SIGINT)

            helper = threading.Thread(target=interrupt)
            helper.start()
            try:
                calling.set()
                cipher.encrypt(blocks)
                time.sleep(1)  # the signal after the call: raised here
            except KeyboardInterrupt:
                pass
            helper.join()
            if blocks[-1] == 0:
                break
        assert blocks[0] != 0 and blocks[-1] == 0
    finally:
        signal.signal(signal.SIGINT, previous)
