"""The cipher through the module: the C++ known answers, every way of passing
blocks, threads, and the GIL released while it works."""

import sys
import threading
import time

import numpy as np
import pytest

import lanemix
from conftest import known_answers, run_program


def word(block: bytes) -> int:
    return int.from_bytes(block, "little")


@pytest.mark.parametrize("row", known_answers("known_answers.h") + known_answers("variant_known_answers.h"))
def test_known_answers(row):
    shape, key, plaintext, ciphertext = row
    if shape is None:
        cipher = lanemix.Cipher(key)
    else:
        multiplier, rounds, rotation, schedule = shape
        cipher = lanemix.Cipher(
            key, multiplier=int(multiplier, 16), rotation=int(rotation), rounds=int(rounds), key_schedule=schedule
        )
    assert cipher.encrypt_block(word(plaintext)) == word(ciphertext)
    assert cipher.decrypt_block(word(ciphertext)) == word(plaintext)
    assert cipher.encrypt(plaintext) == ciphertext
    assert cipher.decrypt(ciphertext) == plaintext
    array = np.array([word(plaintext)] * 3, dtype=np.uint64)
    assert cipher.encrypt(array) is array
    assert (array == word(ciphertext)).all()


def test_the_program_agrees_on_many_blocks(program):
    key = "000102030405060708090a0b0c0d0e0f"
    blocks = np.arange(1000, dtype=np.uint64) * np.uint64(0x9E3779B97F4A7C15)
    hex_blocks = [b.tobytes().hex() for b in blocks[:5]]
    done = run_program(program, "encrypt", "-k", key, *hex_blocks)
    assert done.returncode == 0, done.stderr
    lanemix.Cipher(key).encrypt(blocks)
    assert done.stdout.split() == [b.tobytes().hex() for b in blocks[:5]]


def test_every_way_of_passing_blocks_gives_the_same_result():
    cipher = lanemix.Cipher(bytes(range(16)), rounds=12, multiplier=0x1235, rotation=17, key_schedule="constants")
    plain = np.random.default_rng(1).integers(0, 2**64, size=(64, 33), dtype=np.uint64)
    expected = np.array([cipher.encrypt_block(int(x)) for x in plain.ravel()], dtype=np.uint64).reshape(plain.shape)

    in_place = plain.copy()
    assert cipher.encrypt(in_place) is in_place
    out = np.empty_like(plain)
    source = plain.copy()
    assert cipher.encrypt(source, out=out) is out
    assert (source == plain).all()  # the input left alone
    read_only = plain.copy()
    read_only.flags.writeable = False
    buffer = bytearray(plain.tobytes())
    cipher.encrypt(buffer)
    threaded = plain.copy()
    cipher.encrypt(threaded, threads=7)
    for result in (in_place, out, cipher.encrypt(read_only), np.frombuffer(bytes(buffer), dtype="<u8").reshape(plain.shape),
                   np.frombuffer(cipher.encrypt(plain.tobytes()), dtype="<u8").reshape(plain.shape), threaded):
        assert (result == expected).all()
    assert (cipher.decrypt(expected.copy(), threads=3) == plain).all()


def test_many_chunks_on_threads_equal_one_thread():
    cipher = lanemix.Cipher(bytes(16))
    blocks = np.arange((1 << 21) + 5, dtype=np.uint64)
    one = cipher.encrypt(blocks.copy())
    assert (cipher.encrypt(blocks.copy(), threads=8) == one).all()
    assert (cipher.decrypt(one, threads=3) == blocks).all()


@pytest.mark.parametrize(
    "blocks, message",
    [
        (np.zeros(4, dtype=np.uint32), "uint64 array or bytes"),
        (np.zeros((4, 4), dtype=np.uint64)[:, ::2], "contiguous"),
        (bytearray(12), "not a whole number of 8-byte blocks"),
    ],
)
def test_bad_blocks_are_refused(blocks, message):
    with pytest.raises(ValueError, match=message):
        lanemix.Cipher(bytes(16)).encrypt(blocks)


def test_the_implementation_is_named():
    assert lanemix.implementation() in ("avx512", "avx2", "sse2", "portable")
    assert lanemix.Cipher(bytes(16)).implementation == lanemix.implementation()
    assert lanemix.avalanche_implementation() in ("avx512", "avx2", "portable")


def test_the_gil_is_released_while_encrypting():
    # A second Python thread counts steps. Its rate while the main thread
    # sleeps is the reference; while the main thread is inside encrypt it
    # keeps that pace only if encrypt released the GIL. Held, the counter
    # would run at most a switch interval (1 ms here) at each end of a
    # call of some 50 ms: under a tenth of its pace. A loaded machine may
    # starve the counter in one try, never make it fast with the GIL held;
    # so a few tries, one of which must show it.
    cipher = lanemix.Cipher(bytes(16))
    blocks = np.zeros(1 << 24, dtype=np.uint64)
    steps = 0
    finished = threading.Event()

    def count():
        nonlocal steps
        while not finished.is_set():
            steps += 1

    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.001)
    counter = threading.Thread(target=count)
    counter.start()
    ratios = []
    try:
        for _ in range(5):
            before, started = steps, time.perf_counter()
            time.sleep(0.1)
            reference = (steps - before) / (time.perf_counter() - started)
            before, started = steps, time.perf_counter()
            cipher.encrypt(blocks)
            inside = (steps - before) / (time.perf_counter() - started)
            ratios.append(inside / max(reference, 1.0))
            if ratios[-1] > 0.3:
                break
    finally:
        finished.set()
        counter.join()
        sys.setswitchinterval(interval)
    assert max(ratios) > 0.3, ratios


def test_a_variant_is_the_same_cipher_as_its_fields_given_as_keywords():
    variant = lanemix.Variant(multiplier=0x1235, rotation=17, rounds=12, key_schedule="constants")
    by_variant = lanemix.Cipher(bytes(range(16)), variant=variant)
    by_keywords = lanemix.Cipher(bytes(range(16)), multiplier="0x1235", rotation=17, rounds=12, key_schedule="constants")
    assert by_variant.variant == by_keywords.variant == variant
    assert by_variant.encrypt_block(0x0123456789ABCDEF) == by_keywords.encrypt_block(0x0123456789ABCDEF)
    # A keyword beside the variant takes the place of its field.
    shorter = lanemix.Cipher(bytes(range(16)), variant=variant, rounds=3)
    assert shorter.variant == lanemix.Variant(multiplier=0x1235, rotation=17, rounds=3, key_schedule="constants")
    assert shorter.encrypt_block(1) != by_variant.encrypt_block(1)
    assert lanemix.Variant() == lanemix.Cipher(bytes(16)).variant
    assert lanemix.Cipher(bytes(16), variant=lanemix.Variant()).is_default


def test_a_variant_is_immutable_and_only_a_variant_is_taken():
    variant = lanemix.Variant(rotation=29)
    with pytest.raises(AttributeError):
        variant.rounds = 3
    assert hash(variant) == hash(lanemix.Variant(rotation="29"))
    with pytest.raises(ValueError, match="variant: a lanemix.Variant, not dict"):
        lanemix.Cipher(bytes(16), variant={"rotation": 29})
    with pytest.raises(ValueError, match="variant: a lanemix.Variant, not str"):
        lanemix.avalanche(variant="default")


def test_every_analysis_takes_the_variant():
    variant = lanemix.Variant(multiplier=0x25B3, rotation=29, rounds=2)
    assert (lanemix.ddt_row(variant=variant, a=1) == lanemix.ddt_row(multiplier=0x25B3, a=1)).all()
    assert (lanemix.lat_column(variant=variant, b=1) == lanemix.lat_column(multiplier=0x25B3, b=1)).all()
    by_variant = lanemix.avalanche(variant=variant, samples=64, seed=1, threads=1)
    by_keywords = lanemix.avalanche(multiplier=0x25B3, rotation=29, rounds=2, samples=64, seed=1, threads=1)
    assert (by_variant.flip_counts == by_keywords.flip_counts).all()
    assert by_variant.flip_counts.shape[0] == 2
