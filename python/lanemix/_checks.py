"""The checks of the parameters, with the lanemix program's messages.

A parameter may be an int or, as on the command line, a str (decimal, or hex
after 0x). A bad one raises ValueError with the message the program prints
for the same value of its option, without the program's name and the pointer
to --help.
"""

from __future__ import annotations

import os
import string
import time
from typing import Optional, Union

Number = Union[int, str]

MAX_SAMPLES = 0xFFFFFFFF
MAX_THREADS = 1024
MAX_SEED = 2**64 - 1


def _text(value: object) -> str:
    return value if isinstance(value, str) else str(value)


def number(option: str, value: Number, low: int, high: int) -> int:
    """The value of `option` in low..high, as the program parses it."""
    if isinstance(value, bool) or not isinstance(value, (int, str)):
        raise ValueError(f"{option}: '{_text(value)}' is not a number (decimal, or hex after 0x)")
    if isinstance(value, int):
        parsed = value
        if parsed < 0:
            raise ValueError(f"{option}: '{value}' is not a number (decimal, or hex after 0x)")
    else:
        digits, base = value, 10
        if len(value) > 2 and value[0] == "0" and value[1] in "xX":
            digits, base = value[2:], 16
        allowed = "0123456789abcdefABCDEF"[: 10 if base == 10 else 22]
        if not digits or any(c not in allowed for c in digits):
            raise ValueError(f"{option}: '{value}' is not a number (decimal, or hex after 0x)")
        parsed = int(digits, base)
    if parsed < low or parsed > high:
        raise ValueError(f"{option}: '{_text(value)}' is out of range {low}..{high}")
    return parsed


def multiplier(value: Number) -> int:
    parsed = number("multiplier", value, 1, 0xFFFF)
    if parsed % 2 == 0:
        raise ValueError(f"multiplier: '{_text(value)}' is even, and an even multiplier has no inverse")
    return parsed


def rounds(value: Number) -> int:
    return number("rounds", value, 1, 16)


def rotation(value: Number) -> int:
    return number("rotation", value, 1, 63)


def key_schedule(value: str) -> str:
    if value not in ("standard", "constants"):
        raise ValueError(f"key_schedule: '{_text(value)}' is neither 'standard' nor 'constants'")
    return value


def samples(value: Number) -> int:
    return number("samples", value, 1, MAX_SAMPLES)


def seed(value: Optional[Number]) -> int:
    """The seed; None draws one from the clock, as the program does."""
    if value is None:
        return _splitmix64(time.time_ns())
    return number("seed", value, 0, MAX_SEED)


def threads(value: Optional[Number]) -> int:
    """The threads; None: the hardware threads, the program's default."""
    if value is None:
        return max(1, os.cpu_count() or 1)
    return number("threads", value, 1, MAX_THREADS)


def time_limit(value: Optional[Number]) -> int:
    """Seconds; None: no limit."""
    return 0 if value is None else number("time_limit", value, 1, 1000000)


def kinds(value: str) -> list[str]:
    if value == "both":
        return ["differential", "linear"]
    if value in ("differential", "linear"):
        return [value]
    raise ValueError(f"kind: '{_text(value)}' is not differential, linear or both")


def key(value: Union[bytes, bytearray, memoryview, str]) -> bytes:
    """16 bytes, or as on the command line 32 hex digits."""
    if isinstance(value, str):
        if len(value) == 32 and all(c in string.hexdigits for c in value):
            return bytes.fromhex(value)
        raise ValueError(f"key: '{value}' is not 32 hex digits")
    if not isinstance(value, (bytes, bytearray, memoryview)):
        raise ValueError(f"key: 16 bytes or 32 hex digits, not {type(value).__name__}")
    data = bytes(value)
    if len(data) != 16:
        raise ValueError(f"key: {len(data)} bytes, not 16")
    return data


def _splitmix64(value: int) -> int:
    mask = 2**64 - 1
    z = (value + 0x9E3779B97F4A7C15) & mask
    z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & mask
    z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & mask
    return z ^ (z >> 31)


MAX_CUBE_DIMENSION = 40

NumberList = Union[str, int, "list[int]", "tuple[int, ...]"]


def number_list(option: str, value: NumberList, low: int, high: int, odd: bool = False) -> list[int]:
    """Values and ranges, comma-separated, as the program takes them ("3,9,0x9E37", "1-63"), or
    one number or a sequence of them; sorted. A range of odd values (`odd`) takes the odd ones in it."""
    if isinstance(value, str):
        items: list = value.split(",")
    elif isinstance(value, int) and not isinstance(value, bool):
        items = [value]
    else:
        items = list(value)

    def one(item: Number) -> int:
        parsed = number(option, item, low, high)
        if odd and parsed % 2 == 0:
            raise ValueError(f"{option}: '{_text(item)}' is even")
        return parsed

    if not items:
        raise ValueError(f"{option}: an empty item (two commas, or one at an end)")
    values: list[int] = []
    for item in items:
        if item == "":
            raise ValueError(f"{option}: an empty item (two commas, or one at an end)")
        if isinstance(item, str) and "-" in item:
            first, _, last = item.partition("-")
            start, end = one(first), one(last)
            if end < start:
                raise ValueError(f"{option}: the range '{item}' runs backwards")
        else:
            start = end = one(item)
        values.extend(range(start, end + 1, 2 if odd else 1))
        if len(values) > high - low + 1:
            break
    values.sort()
    for a, b in zip(values, values[1:]):
        if a == b:
            raise ValueError(f"{option}: {a} is given twice")
    return values


def cube(value: NumberList) -> int:
    """The cube as a mask, from a list of bits as number_list() takes it: 1 to 40 bits of 0..63."""
    bits = number_list("cube", value, 0, 63)
    if len(bits) > MAX_CUBE_DIMENSION:
        raise ValueError(
            f"cube: {len(bits)} bits; at most {MAX_CUBE_DIMENSION} (2^{MAX_CUBE_DIMENSION} texts a trial)"
        )
    return sum(1 << b for b in bits)
