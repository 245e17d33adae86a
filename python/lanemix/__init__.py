"""lanemix from Python: the cipher on numpy arrays and the analyses as objects.

    >>> import numpy as np, lanemix
    >>> c = lanemix.Cipher(bytes(range(16)))
    >>> hex(c.encrypt_block(0x0706050403020100))
    '0x3f5ed445b7b454cd'
    >>> blocks = np.arange(1 << 20, dtype=np.uint64)
    >>> c.encrypt(blocks, threads=4)          # in place, without the GIL
    >>> r = lanemix.avalanche(rounds=6, samples=20000, seed=1)
    >>> r.full_diffusion_round, r.flip_rates.shape
    (None, (6, 192, 64))

A block is 8 bytes; as a uint64 it is the little-endian word of those bytes,
on every host, as the lanemix program reads and writes them. Parameters and
defaults are those of the commands (``lanemix analyze``, ``component``,
``trails``, ``symmetry``, ``differentials``, ``integral``, ``trails --scan``,
``attack``); a bad one raises ValueError with the program's message. Long work runs without the GIL and stops at Ctrl-C (checked a few
times a second) with KeyboardInterrupt.
"""

from __future__ import annotations

from typing import Optional, Union

import numpy as np

from . import _checks, _lanemix
from ._results import (
    AttackPrediction,
    AttackResult,
    AttackRun,
    AvalancheResult,
    ExtrapolationRow,
    ComponentResult,
    CubeRow,
    DifferentialKind,
    DifferentialRow,
    DifferentialsResult,
    FlipFraction,
    IntegralResult,
    IntegralSearch,
    RotationalRelation,
    RoundKeyRelation,
    RoundTrail,
    RoundVerdict,
    SymmetryResult,
    TrailKind,
    TrailScanResult,
    TrailScanVariant,
    TrailsResult,
    WeakKeyClass,
    WorstCell,
)

__all__ = [
    "Cipher",
    "implementation",
    "avalanche_implementation",
    "avalanche",
    "component",
    "ddt_row",
    "lat_column",
    "trails",
    "symmetry",
    "differentials",
    "integral",
    "trail_scan",
    "attack",
    "AvalancheResult",
    "ComponentResult",
    "TrailsResult",
    "SymmetryResult",
    "DifferentialsResult",
    "DifferentialKind",
    "DifferentialRow",
    "IntegralResult",
    "IntegralSearch",
    "CubeRow",
    "TrailScanResult",
    "TrailScanVariant",
    "AttackResult",
    "AttackRun",
    "AttackPrediction",
    "ExtrapolationRow",
    "RoundVerdict",
    "FlipFraction",
    "WorstCell",
    "TrailKind",
    "RoundTrail",
    "RotationalRelation",
    "WeakKeyClass",
    "RoundKeyRelation",
]

Number = _checks.Number
Key = Union[bytes, bytearray, memoryview, str]
Blocks = Union[np.ndarray, bytes, bytearray, memoryview]


def implementation() -> str:
    """The cipher's implementation chosen at run time: "avx2", "sse2" or "portable".

    The fastest the processor runs; LANEMIX_IMPL=portable, sse2 or avx2 in
    the environment before the first use forces one (as for the program).
    Every variant of the cipher runs on it too.
    """
    return _lanemix.blocks_implementation()


def avalanche_implementation() -> str:
    """The kernel of avalanche(): "avx512", "avx2" or "portable"."""
    return _lanemix.avalanche_implementation()


class Cipher:
    """The cipher, or a variant of it, under one key.

    ``Cipher(key, rounds=16, multiplier=0x9E37, rotation=9, key_schedule="standard")``:
    the key is 16 bytes (bytes 0-7 the first half) or 32 hex digits as the
    program takes it; the defaults are the default cipher (0x9E37, rotation
    9, 16 rounds), which runs on the many-block path; any other values run on
    the variant path (on the same implementation). A Cipher is immutable and may be shared by threads.
    """

    def __init__(
        self,
        key: Key,
        rounds: Number = 16,
        multiplier: Number = 0x9E37,
        rotation: Number = 9,
        key_schedule: str = "standard",
    ) -> None:
        self._native = _lanemix.Cipher(
            _checks.key(key),
            _checks.rounds(rounds),
            _checks.multiplier(multiplier),
            _checks.rotation(rotation),
            _checks.key_schedule(key_schedule),
        )
        self._facts = self._native.describe()

    @property
    def key(self) -> bytes:
        return self._facts["key"]

    @property
    def rounds(self) -> int:
        return self._facts["rounds"]

    @property
    def multiplier(self) -> int:
        return self._facts["multiplier"]

    @property
    def rotation(self) -> int:
        return self._facts["rotation"]

    @property
    def key_schedule(self) -> str:
        return self._facts["key_schedule"]

    @property
    def is_default(self) -> bool:
        """True for the default variant (16 rounds of 0x9E37, rotation 9, the standard schedule)."""
        return self._facts["default_variant"]

    @property
    def subkeys(self) -> np.ndarray:
        """The 17 subkeys as block words (uint64)."""
        return np.array(self._facts["subkeys"], dtype=np.uint64)

    @property
    def implementation(self) -> str:
        """The implementation that runs this cipher (see lanemix.implementation())."""
        return implementation()

    def __repr__(self) -> str:
        return (
            f"Cipher(key=bytes.fromhex('{self.key.hex()}'), rounds={self.rounds}, "
            f"multiplier=0x{self.multiplier:04X}, rotation={self.rotation}, key_schedule='{self.key_schedule}')"
        )

    def encrypt(self, blocks: Blocks, out: Optional[Blocks] = None, threads: Number = 1) -> Blocks:
        """Encrypts blocks; see transform()."""
        return self._transform(True, blocks, out, threads)

    def decrypt(self, blocks: Blocks, out: Optional[Blocks] = None, threads: Number = 1) -> Blocks:
        """Decrypts blocks; see transform()."""
        return self._transform(False, blocks, out, threads)

    def _transform(self, encrypt: bool, blocks: Blocks, out: Optional[Blocks], threads: Number) -> Blocks:
        """The blocks are a C-contiguous numpy uint64 array (any shape, one block a word) or a
        buffer of bytes (bytes, bytearray, memoryview; 8 bytes a block).

        - ``out`` None and ``blocks`` writable: in place, no copy; returns ``blocks``.
        - ``out`` None and ``blocks`` read-only (``bytes``, a read-only array): returns a new
          object of the same type with the result.
        - ``out`` given (a writable buffer of the same size, e.g. ``np.empty_like(blocks)``):
          the input is left alone, the result is written into ``out``, which is returned.

        The GIL is released; ``threads`` (1 to 1024) splits the blocks over that many threads.
        Ctrl-C stops the work between chunks of 2^20 blocks; the blocks are then partly done.
        """
        count = _checks.number("--threads", threads, 1, _checks.MAX_THREADS)
        if out is not None:
            target = memoryview(out)
            source = memoryview(blocks)
            if target.nbytes != source.nbytes:
                raise ValueError(f"out: {target.nbytes} bytes, the blocks {source.nbytes}")
            if target.readonly:
                raise ValueError("out is read-only")
            if not (target.c_contiguous and source.c_contiguous):
                raise ValueError("the blocks must be contiguous (numpy.ascontiguousarray)")
            if isinstance(out, np.ndarray) and isinstance(blocks, np.ndarray):
                np.copyto(out, blocks, casting="no")
            else:
                target.cast("B")[:] = source.cast("B")
            self._native.transform(encrypt, out, count)
            return out
        if isinstance(blocks, bytes) or (isinstance(blocks, np.ndarray) and not blocks.flags.writeable):
            result = bytearray(blocks) if isinstance(blocks, bytes) else blocks.copy()
            self._native.transform(encrypt, result, count)
            return bytes(result) if isinstance(blocks, bytes) else result
        self._native.transform(encrypt, blocks, count)
        return blocks

    def encrypt_block(self, block: int) -> int:
        """One block given as its 64-bit word (the little-endian word of its 8 bytes)."""
        return self._native.block(True, _block(block))

    def decrypt_block(self, block: int) -> int:
        return self._native.block(False, _block(block))


def _block(value: int) -> int:
    if isinstance(value, bool) or not isinstance(value, (int, np.integer)) or not 0 <= int(value) < 2**64:
        raise ValueError(f"block: {value!r} is not a 64-bit word (0 to 2^64 - 1)")
    return int(value)


def avalanche(
    multiplier: Number = 0x9E37,
    rotation: Number = 9,
    key_schedule: str = "standard",
    rounds: Number = 16,
    samples: Number = 100000,
    seed: Optional[Number] = None,
    threads: Optional[Number] = None,
) -> AvalancheResult:
    """The avalanche round by round, as ``lanemix analyze``.

    For each of `samples` random keys and plaintexts (drawn from `seed`;
    None: from the clock, as the program does, and given back in the
    result), every one of the 192 input bits is flipped and the state
    compared after every round. `threads` (default: the hardware threads)
    changes only the speed.
    """
    args = (
        _checks.multiplier(multiplier),
        _checks.rotation(rotation),
        _checks.key_schedule(key_schedule),
        _checks.rounds(rounds),
        _checks.samples(samples),
        _checks.seed(seed),
        _checks.threads(threads),
    )
    return AvalancheResult._from(_lanemix.avalanche(*args))


def component(multiplier: Number = 0x9E37, threads: Optional[Number] = None) -> ComponentResult:
    """The lane multiply as a 16-bit S-box, its exact DDT and LAT summed up, as ``lanemix component``.

    The result's ddt_row(a) and lat_column(b) give single rows and columns
    as arrays on request.
    """
    return ComponentResult._from(_lanemix.component(_checks.multiplier(multiplier), _checks.threads(threads)))


def ddt_row(a: Number, multiplier: Number = 0x9E37) -> np.ndarray:
    """D(a, b) = #{x : S(x) ^ S(x ^ a) = b} for every b, S(x) = x * multiplier mod 2^16."""
    return _lanemix.ddt_row(_checks.multiplier(multiplier), 16, _checks.number("a", a, 0, 0xFFFF))


def lat_column(b: Number, multiplier: Number = 0x9E37) -> np.ndarray:
    """L(a, b) = sum over x of (-1)^(a.x ^ b.S(x)) for every a."""
    return _lanemix.lat_column(_checks.multiplier(multiplier), 16, _checks.number("b", b, 0, 0xFFFF))


def trails(
    multiplier: Number = 0x9E37,
    rotation: Number = 9,
    rounds: Number = 16,
    kind: str = "both",
    threads: Optional[Number] = None,
    time_limit: Optional[Number] = None,
) -> TrailsResult:
    """The least-weight differential and linear characteristics for 1 to `rounds` rounds, as ``lanemix trails``.

    By branch and bound over the exact lane tables; model: independent
    subkeys. `time_limit` (seconds a kind, None: none) leaves the round it
    was on as best found, not proven. The command's --verify (the check of
    the light characteristics against the cipher) is not bound. Ctrl-C is
    honoured between the passes of a round's search.
    """
    limit = _checks.time_limit(time_limit)
    native = _lanemix.trails(
        _checks.multiplier(multiplier),
        _checks.rotation(rotation),
        _checks.rounds(rounds),
        _checks.kinds(kind),
        _checks.threads(threads),
        float(limit),
    )
    return TrailsResult._from(native, limit or None)


def symmetry(
    multiplier: Number = 0x9E37,
    rounds: Number = 16,
    rotation: Number = 9,
    key_schedule: str = "standard",
    samples: Number = 100000,
    seed: Optional[Number] = None,
    threads: Optional[Number] = None,
) -> SymmetryResult:
    """Rotational related keys, weak keys and round-key relations, as ``lanemix symmetry``."""
    args = (
        _checks.multiplier(multiplier),
        _checks.rounds(rounds),
        _checks.rotation(rotation),
        _checks.key_schedule(key_schedule),
        _checks.samples(samples),
        _checks.seed(seed),
        _checks.threads(threads),
    )
    return SymmetryResult._from(_lanemix.symmetry(*args))


def differentials(
    multiplier: Number = 0x9E37,
    rotation: Number = 9,
    rounds: Number = 16,
    kind: str = "both",
    input: Optional[Number] = None,
    output: Optional[Number] = None,
    cut: Number = 10,
    states: Number = 1 << 16,
    paths: Number = 1 << 24,
    trail_time_limit: Optional[Number] = None,
    seed: Number = 1,
    key_schedule: str = "standard",
    threads: Optional[Number] = None,
) -> DifferentialsResult:
    """The best differentials and linear hulls found for 1 to `rounds` rounds, as ``lanemix differentials``.

    The distribution of differences (masks) is propagated round by round
    from the inputs of the characteristics that the search for them finds in
    `trail_time_limit` seconds a kind (None: the program's 20), keeping
    `states` states and the paths within `cut` bits of the round's most
    probable one; `input` with `output`: the figures of that one pair (no
    search). Model: independent subkeys; each figure is a lower bound. The
    command's --verify (the measurement through the cipher) is not bound:
    `seed` and `key_schedule` are only recorded, as in the command's JSON.
    """
    args = (
        _checks.multiplier(multiplier),
        _checks.rotation(rotation),
        _checks.rounds(rounds),
        _checks.kinds(kind),
    )
    if (input is None) != (output is None):
        raise ValueError("--input and --output go together")
    if input is not None and trail_time_limit is not None:
        raise ValueError("--trail-time-limit: no characteristics are searched with --input")
    pair = (
        None if input is None else _checks.number("--input", input, 1, _checks.MAX_SEED),
        None if output is None else _checks.number("--output", output, 1, _checks.MAX_SEED),
    )
    tuning = (
        _checks.number("--cut", cut, 1, 32),
        _checks.number("--states", states, 1, 1 << 26),
        _checks.number("--paths", paths, 1000, 1 << 30),
        20 if trail_time_limit is None else _checks.number("--trail-time-limit", trail_time_limit, 1, 1000000),
    )
    schedule, seed_value = _checks.key_schedule(key_schedule), _checks.seed(seed)
    native = _lanemix.differentials(*args, *pair, *tuning, _checks.threads(threads))
    return DifferentialsResult._from(native, schedule, seed_value)


def integral(
    multiplier: Number = 0x9E37,
    rotation: Number = 9,
    key_schedule: str = "standard",
    rounds: Number = 16,
    cube: Optional[Union[str, "list[int]"]] = None,
    search: bool = False,
    max_dimension: Optional[Number] = None,
    trials: Number = 16,
    seed: Number = 1,
    independent_subkeys: bool = False,
    threads: Optional[Number] = None,
) -> IntegralResult:
    """The bits balanced over a cube of plaintexts, by round, measured and proven, as ``lanemix integral``.

    `cube`: bits and ranges as the command takes them ("48-63", the default)
    or a list of bits, 1 to 40 of them; `search=True` instead tries the
    structured cubes of 1 to `max_dimension` (default 32) bits. The command's
    --trails (the characteristics' margins beside) is not bound: see trails().
    """
    if search and cube is not None:
        raise ValueError("--cube and --search exclude each other: the search chooses its cubes")
    if max_dimension is not None and not search:
        raise ValueError("--max-dimension needs --search")
    mask = None if search else _checks.cube("48-63" if cube is None else cube)
    args = (
        _checks.multiplier(multiplier),
        _checks.rotation(rotation),
        _checks.key_schedule(key_schedule),
        _checks.rounds(rounds),
        mask,
        32 if max_dimension is None else _checks.number("--max-dimension", max_dimension, 1, _checks.MAX_CUBE_DIMENSION),
        _checks.number("--trials", trials, 1, 64),
        _checks.seed(seed),
        bool(independent_subkeys),
        _checks.threads(threads),
    )
    return IntegralResult._from(_lanemix.integral(*args))


def trail_scan(
    multipliers: _checks.NumberList = "1-0xFFFF",
    rotations: _checks.NumberList = 9,
    rounds: Number = 8,
    kind: str = "both",
    threads: Optional[Number] = None,
    time_limit: Optional[Number] = None,
) -> TrailScanResult:
    """Every variant of the lists by its proven least characteristic weights of rounds 1 to `rounds`,
    as ``lanemix trails --scan``.

    The lists are given as the command takes them ("3,9,0x9E37", "1-63"; a
    range of multipliers takes the odd values in it) or as sequences of
    numbers. Each multiplier's tables are computed once for all its
    rotations (a few seconds each). Ctrl-C is checked between variants. The
    command's --shard is not bound.
    """
    chosen = _checks.number_list("--multipliers", multipliers, 1, 0xFFFF, odd=True)
    turns = _checks.number_list("--rotations", rotations, 1, 63)
    count, kinds = _checks.rounds(rounds), _checks.kinds(kind)
    limit = _checks.time_limit(time_limit)
    native = _lanemix.trail_scan(chosen, turns, count, kinds, _checks.threads(threads), float(limit))
    return TrailScanResult(
        multipliers=chosen,
        rotations=turns,
        rounds=count,
        kind=kind,
        time_limit=limit or None,
        model="independent subkeys",
        variants=[TrailScanVariant(**v) for v in native],
    )


def attack(
    multiplier: Number = 0x9E37,
    rotation: Number = 9,
    key_schedule: str = "standard",
    rounds: Number = 5,
    kind: str = "differential",
    keys: Number = 8,
    seed: Number = 1,
    factor: Number = 8,
    budget: Number = 256,
    hulls: Number = 16,
    input: Optional[Number] = None,
    output: Optional[Number] = None,
    weight: Optional[Union[float, str]] = None,
    trail_time_limit: Number = 20,
    threads: Optional[Number] = None,
) -> AttackResult:
    """Differential, linear or truncated key recovery on `rounds` rounds against `keys` random secret
    keys, as ``lanemix attack``.

    The differential distinguishers come from the characteristics searched
    for up to 15 rounds (`trail_time_limit` seconds a kind, which also give
    the extrapolation), the linear ones from the lane hulls (up to `hulls`
    combined in a lane), the truncated ones (structures of one lane) are
    measured by the attack under keys of its own; `input`, `output` and
    `weight` give the differential one for the last subkey instead. Each
    run's recovered key is judged by the harness that chose the secret key.
    Ctrl-C is checked during the search and between the runs' chunks of
    queries.
    """
    kinds = {entry.name: entry for entry in _lanemix.attack_kinds()}
    if kind not in kinds:
        raise ValueError(f"--kind: '{kind}' is not {_lanemix.attack_kind_choices()}")
    count = _checks.rounds(rounds)
    if count < 2:
        raise ValueError(f"--rounds: the attack needs 2 to 16 rounds, not {count}")
    given = [v is not None for v in (input, output, weight)]
    entry = kinds[kind]
    if not entry.takes_given and any(given):
        raise ValueError(
            f"--kind {kind} measures its own distinguishers: --input, --output and --weight do not apply"
        )
    if count < entry.min_rounds:
        raise ValueError(f"--rounds: the {kind} attack needs {entry.min_rounds} to 16 rounds, not {count}")
    if any(given) and not all(given):
        raise ValueError("--input, --output and --weight go together: give all three or none")
    distinguisher = (
        None if input is None else _checks.number("--input", input, 1, _checks.MAX_SEED),
        None if output is None else _checks.number("--output", output, 1, _checks.MAX_SEED),
        None if weight is None else _weight_option(weight),
    )
    settings = dict(
        multiplier=_checks.multiplier(multiplier),
        rotation=_checks.rotation(rotation),
        key_schedule=_checks.key_schedule(key_schedule),
        rounds=count,
        keys=_checks.number("--keys", keys, 1, 100000),
        seed=_checks.seed(seed),
        factor=_checks.number("--factor", factor, 1, 4096),
    )
    spent = _checks.number("--budget", budget, 1, 65536)
    combined = _checks.number("--hulls", hulls, 1, 64)
    workers = _checks.threads(threads)
    limit = _checks.number("--trail-time-limit", trail_time_limit, 1, 1000000)
    native = _lanemix.attack(
        settings["multiplier"],
        settings["rotation"],
        settings["key_schedule"],
        settings["rounds"],
        kind,
        settings["keys"],
        settings["seed"],
        settings["factor"],
        spent,
        combined,
        *distinguisher,
        limit,
        workers,
    )
    return AttackResult(
        kind=kind,
        **settings,
        threads=workers,
        runs=[AttackRun(**run) for run in native["runs"]],
        predicted=AttackPrediction(**native["predicted"]),
        rate=native["rate"],
        extrapolation=[ExtrapolationRow(**row) for row in native["extrapolation"]],
    )


def _weight_option(value: Union[float, str]) -> float:
    try:
        parsed = float(value)
    except (TypeError, ValueError):
        parsed = -1.0
    if isinstance(value, bool) or not 0 <= parsed <= 62:
        raise ValueError(f"--weight: '{value}' is not a number from 0 to 62")
    return parsed
