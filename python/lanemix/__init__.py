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

import dataclasses
from typing import Optional, Union

import numpy as np

from . import _lanemix

__all__ = [
    "Variant",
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
    "report",
    "AvalancheReport",
    "ComponentReport",
    "TrailsReport",
    "SymmetryReport",
    "DifferentialsReport",
    "IntegralReport",
    "TrailScanReport",
    "AttackReport",
    "EvaluationReport",
]

Number = Union[int, str]
NumberList = Union[str, int, "list[int]", "tuple[int, ...]"]
Key = Union[bytes, bytearray, memoryview, str]
Blocks = Union[np.ndarray, bytes, bytearray, memoryview]


_DEFAULT = _lanemix.default_variant
# The defaults of the analyses' parameters: the program's, from the compiled module.
_DEFAULTS = _lanemix.defaults


@dataclasses.dataclass(frozen=True, init=False)
class Variant:
    """A variant of the cipher: ``Variant(multiplier=0x25B3, rotation=29)``.

    Keyword parameters, each checked as the program checks its option;
    ``Variant()`` is the default cipher (multiplier 0x9E37, rotation 9, 16
    rounds, the standard key schedule). Immutable; ``Cipher`` and every
    analysis take it as ``variant=``.
    """

    multiplier: int
    rotation: int
    rounds: int
    key_schedule: str

    def __init__(
        self,
        *,
        multiplier: Number = _DEFAULT["multiplier"],
        rotation: Number = _DEFAULT["rotation"],
        rounds: Number = _DEFAULT["rounds"],
        key_schedule: str = _DEFAULT["key_schedule"],
    ) -> None:
        object.__setattr__(self, "multiplier", _lanemix.check_multiplier(multiplier))
        object.__setattr__(self, "rotation", _lanemix.check_number("rotation", rotation))
        object.__setattr__(self, "rounds", _lanemix.check_number("rounds", rounds))
        object.__setattr__(self, "key_schedule", _lanemix.check_key_schedule(key_schedule))

    def __repr__(self) -> str:
        return (
            f"Variant(multiplier=0x{self.multiplier:04X}, rotation={self.rotation}, rounds={self.rounds}, "
            f"key_schedule='{self.key_schedule}')"
        )


def _variant(
    variant: Optional[Variant],
    multiplier: Optional[Number],
    rotation: Optional[Number],
    rounds: Optional[Number],
    key_schedule: Optional[str],
) -> Variant:
    """`variant` (None: the default cipher) with the parameters given beside it in its place."""
    if variant is None:
        variant = Variant()
    elif not isinstance(variant, Variant):
        raise ValueError(f"variant: a lanemix.Variant, not {type(variant).__name__}")
    given = {
        name: value
        for name, value in (
            ("multiplier", multiplier),
            ("rotation", rotation),
            ("rounds", rounds),
            ("key_schedule", key_schedule),
        )
        if value is not None
    }
    return dataclasses.replace(variant, **given) if given else variant


def _given(**parameters) -> "list[str]":
    """The names of the parameters given (not None), for the checks across them."""
    return [name for name, value in parameters.items() if value is not None]


def _shape(variant: Variant) -> dict:
    """The variant as the compiled analyses take it."""
    return dataclasses.asdict(variant)


def implementation() -> str:
    """The cipher's implementation chosen at run time: "avx512", "avx2", "sse2" or "portable".

    The fastest the processor runs; LANEMIX_IMPL=portable, sse2, avx2 or avx512 in
    the environment before the first use forces one (as for the program).
    Every variant of the cipher runs on it too.
    """
    return _lanemix.blocks_implementation()


def avalanche_implementation() -> str:
    """The kernel of avalanche(): "avx512", "avx2" or "portable"."""
    return _lanemix.avalanche_implementation()


class Cipher:
    """The cipher, or a variant of it, under one key.

    ``Cipher(key, variant=Variant(...))``: the key is 16 bytes (bytes 0-7 the
    first half) or 32 hex digits as the program takes it; the variant's
    fields may also be given as keywords (``multiplier=``, ``rotation=``,
    ``rounds=``, ``key_schedule=``), each in place of the variant's. The
    default cipher runs on the many-block path; any other variant runs on
    the variant path (on the same implementation). A Cipher is immutable and may be shared by threads.
    """

    def __init__(
        self,
        key: Key,
        *,
        variant: Optional[Variant] = None,
        multiplier: Optional[Number] = None,
        rotation: Optional[Number] = None,
        rounds: Optional[Number] = None,
        key_schedule: Optional[str] = None,
    ) -> None:
        shape = _variant(variant, multiplier, rotation, rounds, key_schedule)
        self._variant = shape
        self._native = _lanemix.Cipher(
            _lanemix.check_key(key), shape.rounds, shape.multiplier, shape.rotation, shape.key_schedule
        )
        self._facts = self._native.describe()

    @property
    def variant(self) -> Variant:
        return self._variant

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
            f"Cipher(bytes.fromhex('{self.key.hex()}'), variant={self.variant!r})"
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
        count = _lanemix.check_number("threads", threads)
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


# The analyses: keyword parameters in one order (the variant, what the
# analysis takes, seed, threads); each returns the report the program
# writes, bound from C++: its attributes are the fields of the program's
# JSON and to_json() is that JSON, byte for byte.

AvalancheReport = _lanemix.AvalancheReport
ComponentReport = _lanemix.ComponentReport
TrailsReport = _lanemix.TrailsReport
SymmetryReport = _lanemix.SymmetryReport
DifferentialsReport = _lanemix.DifferentialsReport
IntegralReport = _lanemix.IntegralReport
TrailScanReport = _lanemix.TrailScanReport
AttackReport = _lanemix.AttackReport
EvaluationReport = _lanemix.EvaluationReport


def avalanche(
    *,
    variant: Optional[Variant] = None,
    multiplier: Optional[Number] = None,
    rotation: Optional[Number] = None,
    rounds: Optional[Number] = None,
    key_schedule: Optional[str] = None,
    samples: Number = _DEFAULTS["avalanche"]["samples"],
    seed: Optional[Number] = None,
    threads: Optional[Number] = None,
) -> AvalancheReport:
    """The avalanche round by round, as ``lanemix analyze``.

    For each of `samples` random keys and plaintexts (drawn from `seed`;
    None: from the clock, as the program does, and given back in the
    report), every one of the 192 input bits is flipped and the state
    compared after every round. `threads` (default: the hardware threads)
    changes only the speed. Beside the program's fields: ``flip_counts``
    and ``p_values`` as (round, input bit, output bit) arrays, ``flip_rates``.
    """
    return _lanemix.avalanche(
        **_shape(_variant(variant, multiplier, rotation, rounds, key_schedule)),
        samples=_lanemix.check_number("samples", samples),
        seed=_lanemix.check_seed(seed),
        threads=_lanemix.check_threads(threads),
    )


def component(
    *, variant: Optional[Variant] = None, multiplier: Optional[Number] = None, threads: Optional[Number] = None
) -> ComponentReport:
    """The lane multiply as a 16-bit S-box, its exact DDT and LAT summed up, as ``lanemix component``.

    The report's ddt_row(a) and lat_column(b) give single rows and columns
    as arrays on request.
    """
    shape = _variant(variant, multiplier, None, None, None)
    return _lanemix.component(multiplier=shape.multiplier, threads=_lanemix.check_threads(threads))


def ddt_row(*, variant: Optional[Variant] = None, multiplier: Optional[Number] = None, a: Number) -> np.ndarray:
    """D(a, b) = #{x : S(x) ^ S(x ^ a) = b} for every b, S(x) = x * multiplier mod 2^16."""
    return _lanemix.ddt_row(_variant(variant, multiplier, None, None, None).multiplier, _lanemix.check_number("a", a))


def lat_column(*, variant: Optional[Variant] = None, multiplier: Optional[Number] = None, b: Number) -> np.ndarray:
    """L(a, b) = sum over x of (-1)^(a.x ^ b.S(x)) for every a."""
    return _lanemix.lat_column(_variant(variant, multiplier, None, None, None).multiplier, _lanemix.check_number("b", b))


def trails(
    *,
    variant: Optional[Variant] = None,
    multiplier: Optional[Number] = None,
    rotation: Optional[Number] = None,
    rounds: Optional[Number] = None,
    key_schedule: Optional[str] = None,
    kind: str = "both",
    time_limit: Optional[Number] = None,
    verify: bool = False,
    seed: Number = _DEFAULTS["trails"]["seed"],
    threads: Optional[Number] = None,
) -> TrailsReport:
    """The least-weight differential and linear characteristics for 1 to `rounds` rounds, as ``lanemix trails``.

    By branch and bound over the exact lane tables; model: independent
    subkeys. `time_limit` (seconds a kind, None: none) leaves the round it
    was on as best found, not proven. `verify` checks the light
    characteristics through the cipher (`key_schedule`, keys and texts from
    `seed`), as the command's --verify. Ctrl-C is honoured between the
    passes of a round's search.
    """
    return _lanemix.trails(
        **_shape(_variant(variant, multiplier, rotation, rounds, key_schedule)),
        kinds=_lanemix.check_kinds(kind),
        time_limit=(0 if time_limit is None else _lanemix.check_number("time_limit", time_limit)),
        verify=bool(verify),
        seed=_lanemix.check_seed(seed),
        threads=_lanemix.check_threads(threads),
    )


def symmetry(
    *,
    variant: Optional[Variant] = None,
    multiplier: Optional[Number] = None,
    rotation: Optional[Number] = None,
    rounds: Optional[Number] = None,
    key_schedule: Optional[str] = None,
    samples: Number = _DEFAULTS["symmetry"]["samples"],
    seed: Optional[Number] = None,
    threads: Optional[Number] = None,
) -> SymmetryReport:
    """Rotational related keys, weak keys and round-key relations, as ``lanemix symmetry``."""
    return _lanemix.symmetry(
        **_shape(_variant(variant, multiplier, rotation, rounds, key_schedule)),
        samples=_lanemix.check_number("symmetry_samples", samples),
        seed=_lanemix.check_seed(seed),
        threads=_lanemix.check_threads(threads),
    )


def differentials(
    *,
    variant: Optional[Variant] = None,
    multiplier: Optional[Number] = None,
    rotation: Optional[Number] = None,
    rounds: Optional[Number] = None,
    key_schedule: Optional[str] = None,
    kind: str = "both",
    input: Optional[Number] = None,
    output: Optional[Number] = None,
    cut: Number = _DEFAULTS["differentials"]["cut"],
    states: Number = _DEFAULTS["differentials"]["states"],
    paths: Number = _DEFAULTS["differentials"]["paths"],
    trail_time_limit: Optional[Number] = None,
    verify: bool = False,
    seed: Number = _DEFAULTS["differentials"]["seed"],
    threads: Optional[Number] = None,
) -> DifferentialsReport:
    """The best differentials and linear hulls found for 1 to `rounds` rounds, as ``lanemix differentials``.

    The distribution of differences (masks) is propagated round by round
    from the inputs of the characteristics that the search for them finds in
    `trail_time_limit` seconds a kind (None: the program's 20), keeping
    `states` states and the paths within `cut` bits of the round's most
    probable one; `input` with `output`: the figures of that one pair (no
    search). Model: independent subkeys; each figure is a lower bound.
    `verify` measures the figures through the cipher (`key_schedule`, keys
    and texts from `seed`), as the command's --verify.
    """
    kinds = _lanemix.check_kinds(kind)
    _lanemix.check_parameters(
        "differentials", _given(input=input, output=output, trail_time_limit=trail_time_limit)
    )
    return _lanemix.differentials(
        **_shape(_variant(variant, multiplier, rotation, rounds, key_schedule)),
        kinds=kinds,
        input=None if input is None else _lanemix.check_number("input", input),
        output=None if output is None else _lanemix.check_number("output", output),
        cut=float(_lanemix.check_number("cut", cut)),
        states=_lanemix.check_number("states", states),
        paths=_lanemix.check_number("paths", paths),
        trail_time_limit=_DEFAULTS["differentials"]["trail_time_limit"]
        if trail_time_limit is None
        else _lanemix.check_number("trail_time_limit", trail_time_limit),
        verify=bool(verify),
        seed=_lanemix.check_seed(seed),
        threads=_lanemix.check_threads(threads),
    )


def integral(
    *,
    variant: Optional[Variant] = None,
    multiplier: Optional[Number] = None,
    rotation: Optional[Number] = None,
    rounds: Optional[Number] = None,
    key_schedule: Optional[str] = None,
    cube: Optional[Union[str, "list[int]"]] = None,
    search: bool = False,
    max_dimension: Optional[Number] = None,
    trials: Number = _DEFAULTS["integral"]["trials"],
    independent_subkeys: bool = False,
    trails: Optional[Number] = None,
    seed: Number = _DEFAULTS["integral"]["seed"],
    threads: Optional[Number] = None,
) -> IntegralReport:
    """The bits balanced over a cube of plaintexts, by round, measured and proven, as ``lanemix integral``.

    `cube`: bits and ranges as the command takes them ("48-63", the default)
    or a list of bits, 1 to 48 of them; `search=True` instead tries the
    structured cubes of 1 to `max_dimension` (default 32) bits. `trails`
    (seconds a kind) also searches the characteristics for their margins
    beside, as the command's --trails.
    """
    _lanemix.check_parameters(
        "integral", _given(cube=cube, search=search or None, max_dimension=max_dimension)
    )
    mask = None if search else (_DEFAULTS["integral"]["cube"] if cube is None else _lanemix.check_cube(cube))
    return _lanemix.integral(
        **_shape(_variant(variant, multiplier, rotation, rounds, key_schedule)),
        cube=mask,
        max_dimension=_DEFAULTS["integral"]["max_dimension"]
        if max_dimension is None
        else _lanemix.check_number("max_dimension", max_dimension),
        trials=_lanemix.check_number("trials", trials),
        seed=_lanemix.check_seed(seed),
        independent_subkeys=bool(independent_subkeys),
        trails=0 if trails is None else _lanemix.check_number("trails", trails),
        threads=_lanemix.check_threads(threads),
    )


def trail_scan(
    *,
    multipliers: NumberList = "{}-0x{:X}".format(*_DEFAULTS["trail_scan"]["multipliers"]),
    rotations: NumberList = _DEFAULTS["trail_scan"]["rotations"],
    rounds: Number = _DEFAULTS["trail_scan"]["rounds"],
    kind: str = "both",
    time_limit: Optional[Number] = None,
    threads: Optional[Number] = None,
) -> TrailScanReport:
    """Every variant of the lists by its proven least characteristic weights of rounds 1 to `rounds`,
    as ``lanemix trails --scan``.

    The lists are given as the command takes them ("3,9,0x9E37", "1-63"; a
    range of multipliers takes the odd values in it) or as sequences of
    numbers. Each multiplier's tables are computed once for all its
    rotations (a few seconds each). Ctrl-C is checked between variants. The
    command's shard is not bound. Each variant has its ``score``, which
    the command ranks by.
    """
    return _lanemix.trail_scan(
        multipliers=_lanemix.check_list("multipliers", multipliers, odd=True),
        rotations=_lanemix.check_list("rotations", rotations, odd=False),
        rounds=_lanemix.check_number("rounds", rounds),
        kinds=_lanemix.check_kinds(kind),
        time_limit=float((0 if time_limit is None else _lanemix.check_number("time_limit", time_limit))),
        threads=_lanemix.check_threads(threads),
    )


def attack(
    *,
    variant: Optional[Variant] = None,
    multiplier: Optional[Number] = None,
    rotation: Optional[Number] = None,
    rounds: Optional[Number] = None,
    key_schedule: Optional[str] = None,
    kind: str = _DEFAULTS["attack"]["kind"],
    keys: Number = _DEFAULTS["attack"]["keys"],
    seed: Number = _DEFAULTS["attack"]["seed"],
    factor: Number = _DEFAULTS["attack"]["factor"],
    budget: Number = _DEFAULTS["attack"]["budget"],
    hulls: Number = _DEFAULTS["attack"]["hulls"],
    input: Optional[Number] = None,
    output: Optional[Number] = None,
    weight: Optional[Union[float, str]] = None,
    trail_time_limit: Number = _DEFAULTS["attack"]["trail_time_limit"],
    threads: Optional[Number] = None,
) -> AttackReport:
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
    # Without a variant or rounds, the program's default rounds.
    if variant is None and rounds is None:
        rounds = _DEFAULTS["attack"]["rounds"]
    shape = _variant(variant, multiplier, rotation, rounds, key_schedule)
    _lanemix.check_parameters(
        "attack", _given(input=input, output=output, weight=weight), kind=str(kind), rounds=shape.rounds
    )
    distinguisher = (
        None if input is None else _lanemix.check_number("input", input),
        None if output is None else _lanemix.check_number("output", output),
        None if weight is None else _lanemix.check_weight(weight),
    )
    return _lanemix.attack(
        **_shape(shape),
        kind=kind,
        keys=_lanemix.check_number("keys", keys),
        seed=_lanemix.check_seed(seed),
        factor=_lanemix.check_number("factor", factor),
        budget=_lanemix.check_number("budget", budget),
        hulls=_lanemix.check_number("hulls", hulls),
        input=distinguisher[0],
        output=distinguisher[1],
        weight=distinguisher[2],
        trail_time_limit=float(_lanemix.check_number("trail_time_limit", trail_time_limit)),
        threads=_lanemix.check_threads(threads),
    )


def report(
    variant: Optional[Variant] = None,
    *,
    multiplier: Optional[Number] = None,
    rotation: Optional[Number] = None,
    rounds: Optional[Number] = None,
    key_schedule: Optional[str] = None,
    budget: float = 10,
    margin: Number = 4,
    seed: Number = 1,
    threads: Optional[Number] = None,
) -> EvaluationReport:
    """Every analysis of the variant within `budget` minutes, as ``lanemix report``.

    The result holds the summary rows (``summary``: each technique's reach,
    margin, status, model and the command that gives it alone), the rounds
    needed for `margin` rounds of margin, each analysis's own report under
    its name, and the run; in a notebook it shows itself as the report's
    sections (``to_html()`` is the program's whole page).
    """
    if isinstance(budget, bool) or not isinstance(budget, (int, float)):
        raise TypeError(f"budget: {budget!r} is not a number of minutes")
    return _lanemix.report(
        **_shape(_variant(variant, multiplier, rotation, rounds, key_schedule)),
        budget=float(budget),
        margin=_lanemix.check_number("margin", margin),
        seed=_lanemix.check_seed(seed),
        threads=_lanemix.check_threads(threads),
    )
