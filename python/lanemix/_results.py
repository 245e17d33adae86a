"""The results of the analyses: dataclasses whose fields are those of the
lanemix commands' JSON, with numpy arrays for the tables.

Each result's ``to_json()`` gives the dict that the command writes with
--json for the same parameters (64-bit words as "0x%016x" strings, as there);
the commands' prose (symmetry's implications and verdict) is the program's
rendering and is not part of these results.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Any, Optional

import numpy as np

from . import _lanemix


def _hex64(value: int) -> str:
    return f"0x{int(value):016x}"


# ---- avalanche


@dataclass(frozen=True)
class FlipFraction:
    """The share of state bits that changed: mean and population spread."""

    mean: float
    stddev: float


@dataclass(frozen=True)
class WorstCell:
    """The cell (input bit, output bit) furthest from flipping half the time.

    ``p`` is corrected for every cell of every round analysed (Sidak).
    """

    input: int
    output: int
    bias: float
    p: float


@dataclass(frozen=True)
class RoundVerdict:
    round: int
    plaintext_flip: FlipFraction
    key_flip: FlipFraction
    never_flipped: int
    always_flipped: int
    worst: WorstCell
    passes: bool


@dataclass(frozen=True)
class AvalancheResult:
    """The avalanche round by round (``lanemix analyze``).

    ``flip_counts[r - 1, i, o]``: the samples in which output bit o changed
    after round r when input bit i flipped (inputs 0-63 the plaintext, 64-127
    key bytes 0-7, 128-191 key bytes 8-15). ``p_values`` has the same shape:
    each cell's two-sided p-value against flipping half the time, corrected
    for all the cells of every round, as the worst cell's is. A round passes
    when its worst cell's p is at least ``PASS_LEVEL``.
    """

    multiplier: int
    rotation: int
    key_schedule: str
    rounds: int
    samples: int
    seed: int
    per_round: list[RoundVerdict]
    full_diffusion_round: Optional[int]
    flip_counts: np.ndarray
    p_values: np.ndarray
    threads_used: int
    implementation: str

    PASS_LEVEL = 0.001

    @property
    def flip_rates(self) -> np.ndarray:
        """flip_counts / samples: the chance that each cell flips (1/2 is ideal)."""
        return self.flip_counts / float(self.samples)

    @classmethod
    def _from(cls, native: dict[str, Any]) -> "AvalancheResult":
        verdicts = [
            RoundVerdict(
                round=v["round"],
                plaintext_flip=FlipFraction(**v["plaintext_flip"]),
                key_flip=FlipFraction(**v["key_flip"]),
                never_flipped=v["never_flipped"],
                always_flipped=v["always_flipped"],
                worst=WorstCell(**v["worst"]),
                passes=v["passes"],
            )
            for v in native["per_round"]
        ]
        return cls(**{**native, "per_round": verdicts})

    def to_json(self) -> dict[str, Any]:
        """The dict of ``lanemix analyze --json``."""
        return {
            "multiplier": self.multiplier,
            "rotation": self.rotation,
            "key_schedule": self.key_schedule,
            "rounds": self.rounds,
            "samples": self.samples,
            "seed": _hex64(self.seed),
            "per_round": [
                {
                    "round": v.round,
                    "plaintext_flip": vars(v.plaintext_flip),
                    "key_flip": vars(v.key_flip),
                    "never_flipped": v.never_flipped,
                    "always_flipped": v.always_flipped,
                    "worst": vars(v.worst),
                    "passes": v.passes,
                }
                for v in self.per_round
            ],
            "full_diffusion_round": self.full_diffusion_round,
            "flip_counts": self.flip_counts.tolist(),
        }


# ---- component


def _weight(count: int, bits: int = 16) -> float:
    return bits - math.log2(count)


class _LaneCorrelation:
    """An entry L(a, b) of the lane multiply's table, as a correlation."""

    value: int

    @property
    def correlation(self) -> float:
        return self.value / 65536.0


@dataclass(frozen=True)
class Uniformity:
    """The largest D(a, b) below 2^16 over a != 0, its first pair, how many pairs reach it."""

    count: int
    input: int
    output: int
    pairs: int

    @property
    def weight(self) -> Optional[float]:
        return None if self.pairs == 0 else _weight(self.count)


@dataclass(frozen=True)
class Linearity(_LaneCorrelation):
    """The largest |L(a, b)| below 2^16 over b != 0, its first pair, how many pairs reach it."""

    value: int
    input: int
    output: int
    pairs: int


@dataclass(frozen=True)
class SingleBitDifferential:
    input: int
    output: int
    count: int

    @property
    def weight(self) -> float:
        return _weight(self.count)


@dataclass(frozen=True)
class SingleBitLinear(_LaneCorrelation):
    output: int
    input: int
    value: int


@dataclass(frozen=True)
class DifferentialFacts:
    probability_one: np.ndarray  # (n, 2): input, output differences with D = 2^16
    uniformity: Uniformity
    single_bit: list[SingleBitDifferential]


@dataclass(frozen=True)
class LinearFacts:
    correlation_one: np.ndarray  # (n, 2): input, output masks with |L| = 2^16
    linearity: Linearity
    single_bit: list[SingleBitLinear]


@dataclass(frozen=True)
class ComponentResult:
    """The lane multiply S(x) = x * multiplier mod 2^16 as an S-box (``lanemix component``).

    Exact over all inputs. ``ddt_row_best[a]`` is (count, b) of the largest
    D(a, b) with the smallest b reaching it; ``ddt_column_best[b]``,
    ``lat_row_best[a]`` and ``lat_column_best[b]`` likewise (|L| for the LAT).
    The JSON lists the first 64 probability-one and correlation-one pairs;
    here they are all.
    """

    multiplier: int
    lane_bits: int
    differential: DifferentialFacts
    linear: LinearFacts
    degree: list[int]
    ddt_row_best: np.ndarray
    ddt_column_best: np.ndarray
    lat_row_best: np.ndarray
    lat_column_best: np.ndarray
    threads_used: int

    LISTED_PAIRS = 64

    def ddt_row(self, a: int) -> np.ndarray:
        """D(a, b) for every b (uint32, 2^16 entries)."""
        return _lanemix.ddt_row(self.multiplier, self.lane_bits, a)

    def lat_column(self, b: int) -> np.ndarray:
        """L(a, b) for every a (int32, 2^16 entries)."""
        return _lanemix.lat_column(self.multiplier, self.lane_bits, b)

    @classmethod
    def _from(cls, native: dict[str, Any]) -> "ComponentResult":
        d, l = native["differential"], native["linear"]
        return cls(
            **{
                **native,
                "differential": DifferentialFacts(
                    d["probability_one"],
                    Uniformity(**d["uniformity"]),
                    [SingleBitDifferential(**row) for row in d["single_bit"]],
                ),
                "linear": LinearFacts(
                    l["correlation_one"],
                    Linearity(**l["linearity"]),
                    [SingleBitLinear(**row) for row in l["single_bit"]],
                ),
            }
        )

    def to_json(self) -> dict[str, Any]:
        """The dict of ``lanemix component --json``."""

        def pairs(array: np.ndarray) -> list[dict[str, int]]:
            return [{"input": int(i), "output": int(o)} for i, o in array[: self.LISTED_PAIRS]]

        d, l = self.differential, self.linear
        return {
            "multiplier": self.multiplier,
            "lane_bits": self.lane_bits,
            "differential": {
                "probability_one": pairs(d.probability_one),
                "probability_one_count": len(d.probability_one),
                "uniformity": {**vars(d.uniformity), "weight": d.uniformity.weight},
                "single_bit": [{**vars(row), "weight": row.weight} for row in d.single_bit],
            },
            "linear": {
                "correlation_one": pairs(l.correlation_one),
                "correlation_one_count": len(l.correlation_one),
                "linearity": {**vars(l.linearity), "correlation": l.linearity.correlation},
                "single_bit": [{**vars(row), "correlation": row.correlation} for row in l.single_bit],
            },
            "degree": list(self.degree),
        }


# ---- trails


@dataclass(frozen=True)
class RoundTrail:
    """The best characteristic of `round` rounds: proven (exhaustive) or only the best found.

    ``weight`` is None for a round not searched (only ``bound`` is known);
    ``characteristic`` holds round + 1 words from the input side.
    """

    round: int
    searched: bool
    proven: bool
    weight: Optional[float]
    bound: float
    characteristic: np.ndarray
    seconds: float
    nodes: int


@dataclass(frozen=True)
class TrailKind:
    """One kind's rounds, its threshold and the margin beyond the last usable round."""

    rounds: list[RoundTrail]
    threshold: float
    last_usable_round: int
    margin: int
    time_limit_reached: bool
    threads_used: int

    @property
    def weights(self) -> np.ndarray:
        """The weight by round (NaN where only a bound is known)."""
        return np.array([np.nan if r.weight is None else r.weight for r in self.rounds])

    @property
    def bounds(self) -> np.ndarray:
        """The lower bound by round: the proven weight, or what blocks of rounds add up to."""
        return np.array([r.bound for r in self.rounds])


@dataclass(frozen=True)
class TrailsResult:
    """The least-weight characteristics round by round (``lanemix trails``).

    Model: a Markov cipher with independent subkeys; the initial whitening
    is ignored. A weight bounds one characteristic, not a differential or a
    linear hull.
    """

    multiplier: int
    rotation: int
    rounds: int
    model: str
    time_limit: Optional[int]
    differential: Optional[TrailKind]
    linear: Optional[TrailKind]

    @classmethod
    def _from(cls, native: dict[str, Any], time_limit: Optional[int]) -> "TrailsResult":
        def kind(name: str) -> Optional[TrailKind]:
            if name not in native:
                return None
            one = native[name]
            rows = [RoundTrail(**row) for row in one["rounds"]]
            return TrailKind(**{**one, "rounds": rows})

        return cls(
            multiplier=native["multiplier"],
            rotation=native["rotation"],
            rounds=native["rounds"],
            model=native["model"],
            time_limit=time_limit,
            differential=kind("differential"),
            linear=kind("linear"),
        )

    def to_json(self) -> dict[str, Any]:
        """The dict of ``lanemix trails --json``."""
        out: dict[str, Any] = {
            "multiplier": self.multiplier,
            "rotation": self.rotation,
            "rounds": self.rounds,
            "model": self.model,
            "time_limit": self.time_limit,
        }
        for name in ("differential", "linear"):
            kind: Optional[TrailKind] = getattr(self, name)
            if kind is None:
                continue
            rows = []
            for r in kind.rounds:
                if not r.searched:
                    rows.append({"round": r.round, "weight": None, "proven": False, "bound": r.bound})
                    continue
                row: dict[str, Any] = {
                    "round": r.round,
                    "weight": r.weight,
                    "proven": r.proven,
                    "bound": r.bound,
                    "characteristic": [_hex64(w) for w in r.characteristic],
                    "seconds": r.seconds,
                    "nodes": r.nodes,
                }
                rows.append(row)
            out[name] = rows
            out[f"{name}_threshold"] = kind.threshold
            out[f"{name}_last_usable_round"] = kind.last_usable_round
            out[f"{name}_margin"] = kind.margin
            out[f"{name}_time_limit_reached"] = kind.time_limit_reached
        return out


# ---- symmetry


@dataclass(frozen=True)
class RotationalRelation:
    """K' = both key halves rotated right by t, P' = P rotated right by t, by round.

    ``p`` is corrected for 63 x rounds tests; ``verdict`` is none, biased or
    certain, holding through ``through_round``.
    """

    t: int
    exact: np.ndarray
    agreeing_bits: np.ndarray
    agreement: np.ndarray
    p: np.ndarray
    verdict: str
    through_round: int


@dataclass(frozen=True)
class WeakKeyClass:
    """The 2^log2_keys keys whose halves are fixed by the rotation by t; whether the cipher commutes with it."""

    t: int
    log2_keys: int
    commutes: bool
    checked: int
    held: int


@dataclass(frozen=True)
class RoundKeyRelation:
    """A relation between round keys found exactly over the key bits, checked on sampled keys."""

    kind: str
    shift: int
    rotation: int
    keys: str
    log2_keys: int
    log2_equivalent: int
    implies: bool
    checked: int
    held: int


@dataclass(frozen=True)
class RelationSearch:
    affine: bool
    log2_equivalent: int
    periodic_pairs_all_keys: int
    periodic_without_consequence: int
    slides_for_some_keys: int


@dataclass(frozen=True)
class SymmetryResult:
    """Rotational related keys, weak keys and round-key relations (``lanemix symmetry``)."""

    multiplier: int
    rotation: int
    rounds: int
    key_schedule: str
    samples: int
    seed: int
    keys: int
    plaintexts_per_key: int
    relation_keys: int
    plaintexts_per_check: int
    rotational: list[RotationalRelation]
    weak_keys: list[WeakKeyClass]
    round_key_relations: list[RoundKeyRelation]
    search: RelationSearch
    threads_used: int

    @property
    def agreement(self) -> np.ndarray:
        """(63, rounds): the share of agreeing bits for t = 1..63 by round (1/2 for no relation)."""
        return np.array([r.agreement for r in self.rotational])

    @classmethod
    def _from(cls, native: dict[str, Any]) -> "SymmetryResult":
        return cls(
            **{
                **native,
                "rotational": [RotationalRelation(**r) for r in native["rotational"]],
                "weak_keys": [WeakKeyClass(**w) for w in native["weak_keys"]],
                "round_key_relations": [RoundKeyRelation(**r) for r in native["round_key_relations"]],
                "search": RelationSearch(**native["search"]),
            }
        )

    def to_json(self) -> dict[str, Any]:
        """The dict of ``lanemix symmetry --json`` without its prose (implication, verdict)."""
        return {
            "multiplier": self.multiplier,
            "rotation": self.rotation,
            "rounds": self.rounds,
            "key_schedule": self.key_schedule,
            "samples": self.samples,
            "seed": _hex64(self.seed),
            "keys": self.keys,
            "plaintexts_per_key": self.plaintexts_per_key,
            "relation_keys": self.relation_keys,
            "plaintexts_per_check": self.plaintexts_per_check,
            "rotational": [
                {
                    "t": r.t,
                    "exact": r.exact.tolist(),
                    "agreeing_bits": r.agreeing_bits.tolist(),
                    "agreement": r.agreement.tolist(),
                    "p": r.p.tolist(),
                    "verdict": r.verdict,
                    "through_round": r.through_round,
                }
                for r in self.rotational
            ],
            "weak_keys": [vars(w) for w in self.weak_keys],
            "round_key_relations": [vars(r) for r in self.round_key_relations],
            "search": vars(self.search),
        }


# ---- differentials


def _finite_or_none(value: float) -> Optional[float]:
    return value if math.isfinite(value) else None


@dataclass(frozen=True)
class DifferentialRow:
    """The best differential (hull) found of `round` rounds, or the given pair's figure.

    ``log2_value``: log2 of the probability (differential) or of the ELP
    (hull) summed over the kept characteristics: a lower bound, -inf when no
    kept path reached the output. ``trail_weight``: the best single
    characteristic of that many rounds (any input) from the search, None with
    a given pair or a round not searched.
    """

    round: int
    input: int
    output: int
    log2_value: float
    trail_weight: Optional[float]
    trail_proven: bool


@dataclass(frozen=True)
class DifferentialKind:
    """One kind's rows, the last round above 2^-64 and the margins."""

    rows: list[DifferentialRow]
    last_round: int
    margin: int
    trail_last_round: Optional[int]
    trail_margin: Optional[int]
    trail_cut_short: bool
    starts: int

    @property
    def log2_values(self) -> np.ndarray:
        """log2 p (or ELP) by round (-inf where none was found)."""
        return np.array([r.log2_value for r in self.rows])


@dataclass(frozen=True)
class DifferentialsResult:
    """The best differentials and linear hulls found by round (``lanemix differentials``).

    Model: a Markov cipher with independent subkeys, the initial whitening
    ignored. Each figure is a proven lower bound on the Markov probability
    (ELP) of its differential (hull), not its exact value, found with
    ``states`` kept a round: ``converged`` is False, as no run shows by itself
    that a run with ``convergence_states`` would move no figure by 0.1 bit.
    """

    multiplier: int
    rotation: int
    rounds: int
    model: str
    cut: int
    states: int
    converged: bool
    convergence_states: int
    paths: int
    query: bool
    key_schedule: str
    seed: int
    differential: Optional[DifferentialKind]
    linear: Optional[DifferentialKind]

    THRESHOLD_LOG2 = -64
    _HEADER = (
        "multiplier",
        "rotation",
        "rounds",
        "model",
        "cut",
        "states",
        "converged",
        "convergence_states",
        "paths",
        "query",
        "key_schedule",
        "seed",
    )

    @classmethod
    def _from(cls, native: dict[str, Any], key_schedule: str, seed: int) -> "DifferentialsResult":
        def kind(name: str) -> Optional[DifferentialKind]:
            if name not in native:
                return None
            one = native[name]
            return DifferentialKind(**{**one, "rows": [DifferentialRow(**row) for row in one["rows"]]})

        fields = {k: native[k] for k in cls._HEADER[:-2]}
        return cls(
            **fields, key_schedule=key_schedule, seed=seed, differential=kind("differential"), linear=kind("linear")
        )

    def to_json(self) -> dict[str, Any]:
        """The dict of ``lanemix differentials --json`` (without --verify's measurements)."""
        out: dict[str, Any] = {name: getattr(self, name) for name in self._HEADER}
        kinds = ((name, getattr(self, name)) for name in ("differential", "linear"))
        for name, kind in ((name, kind) for name, kind in kinds if kind is not None):
            rows = []
            for r in kind.rows:
                row: dict[str, Any] = {"round": r.round, "input": _hex64(r.input), "output": _hex64(r.output)}
                if name == "differential":
                    row["log2_probability"] = _finite_or_none(r.log2_value)
                    row["characteristic_weight"] = r.trail_weight
                else:
                    row["log2_elp"] = _finite_or_none(r.log2_value)
                    row["weight"] = _finite_or_none(-r.log2_value / 2 + 0.0)
                    row["trail_weight"] = r.trail_weight
                row["trail_proven"] = r.trail_proven
                row["measured"] = None
                row["measured_independent"] = None
                rows.append(row)
            out[name] = rows
            out[f"{name}_margin"] = kind.margin
            out[f"{name}_last_round"] = kind.last_round
            out[f"{name}_trail_margin"] = kind.trail_margin
        return out


# ---- integral


def _bits(mask: int) -> list[int]:
    return [b for b in range(64) if (int(mask) >> b) & 1]


def _reach(masks: np.ndarray) -> int:
    """The last round (1-based) with a nonzero mask; 0 when there is none."""
    nonzero = np.flatnonzero(masks)
    return int(nonzero[-1]) + 1 if len(nonzero) else 0


def _by_round_json(balanced: Optional[np.ndarray], proven: np.ndarray) -> list[dict[str, Any]]:
    rows = []
    for r, p in enumerate(proven):
        b = None if balanced is None or r >= len(balanced) else int(balanced[r])
        rows.append(
            {
                "round": r + 1,
                "balanced": None if b is None else _hex64(b),
                "balanced_count": None if b is None else bin(b).count("1"),
                "proven": _hex64(p),
                "proven_count": bin(int(p)).count("1"),
            }
        )
    return rows


@dataclass(frozen=True)
class CubeRow:
    """A cube of the search: its bits as a mask, its family, the masks by round - 1.

    ``balanced`` is empty and ``reach`` 0 for a cube not measured (proven only).
    """

    dimension: int
    cube: int
    family: str
    measured: bool
    balanced: np.ndarray
    proven: np.ndarray
    reach: int
    proven_reach: int

    def to_json(self) -> dict[str, Any]:
        return {
            "dimension": self.dimension,
            "cube": _bits(self.cube),
            "family": self.family,
            "reach": self.reach if self.measured else None,
            "proven_reach": self.proven_reach,
            "by_round": _by_round_json(self.balanced if self.measured else None, self.proven),
        }


@dataclass(frozen=True)
class IntegralSearch:
    """The structured cubes: the longest-reaching one of each dimension, measured (1..max_dimension) and proven (1..63)."""

    max_dimension: int
    cubes_measured: int
    best_measured: list[CubeRow]
    best_proven: list[CubeRow]

    @property
    def reach_by_data(self) -> np.ndarray:
        """The measured reach with 2^d texts, d = 1..max_dimension (a cube of d bits holds every smaller one)."""
        return np.maximum.accumulate([row.reach for row in self.best_measured]) if self.best_measured else np.array([])

    @property
    def proven_reach_by_data(self) -> np.ndarray:
        """The proven reach with 2^d texts, d = 1..63."""
        return np.maximum.accumulate([row.proven_reach for row in self.best_proven])


@dataclass(frozen=True)
class IntegralResult:
    """The balanced bits of a cube by round (``lanemix integral``), measured and proven.

    ``balanced[r - 1]``: the bits whose sum over the cube was zero in every
    trial after round r (a fair coin passes with probability 2^-trials);
    ``proven[r - 1]``: the bits balanced for every key and fixed part by the
    degree bound. ``sums[t, r - 1]``: trial t's sum (one cube only). With a
    search, the cube, masks and reaches are those of its longest-reaching cube.
    """

    multiplier: int
    rotation: int
    rounds: int
    key_schedule: str
    independent_subkeys: bool
    trials: int
    seed: int
    cube: int
    balanced: np.ndarray
    proven: np.ndarray
    sums: Optional[np.ndarray]
    search: Optional[IntegralSearch]
    threads_used: int

    @property
    def chance_per_bit_and_round(self) -> float:
        return 2.0**-self.trials

    @property
    def reach(self) -> int:
        if self.search is not None:
            reach = self.search.reach_by_data
            return int(reach[-1]) if len(reach) else 0
        return _reach(self.balanced)

    @property
    def proven_reach(self) -> int:
        if self.search is not None:
            return int(self.search.proven_reach_by_data[-1])
        return _reach(self.proven)

    @classmethod
    def _from(cls, native: dict[str, Any]) -> "IntegralResult":
        common = {k: native[k] for k in ("multiplier", "rotation", "rounds", "key_schedule", "independent_subkeys")}
        common.update(trials=native["trials"], seed=native["seed"], threads_used=native["threads_used"])
        if "best_measured" not in native:
            return cls(
                **common,
                cube=native["cube"],
                balanced=native["balanced"],
                proven=native["proven"],
                sums=native["sums"],
                search=None,
            )
        search = IntegralSearch(
            max_dimension=native["max_dimension"],
            cubes_measured=native["cubes_measured"],
            best_measured=[CubeRow(**row) for row in native["best_measured"]],
            best_proven=[CubeRow(**row) for row in native["best_proven"]],
        )
        shown: Optional[CubeRow] = None
        for row in search.best_measured:  # the longest-reaching, the first (fewest bits) among equals
            if shown is None or row.reach > shown.reach:
                shown = row
        assert shown is not None
        return cls(
            **common, cube=shown.cube, balanced=shown.balanced, proven=shown.proven, sums=None, search=search
        )

    def to_json(self) -> dict[str, Any]:
        """The dict of ``lanemix integral --json`` (without --trails' margins)."""
        out: dict[str, Any] = {
            "multiplier": self.multiplier,
            "rotation": self.rotation,
            "rounds": self.rounds,
            "key_schedule": self.key_schedule,
            "model": "independent subkeys" if self.independent_subkeys else "key schedule",
            "cube": _bits(self.cube),
            "trials": self.trials,
            "seed": _hex64(self.seed),
            "chance_per_bit_and_round": self.chance_per_bit_and_round,
            "by_round": _by_round_json(self.balanced, self.proven),
            "reach": self.reach,
            "proven_reach": self.proven_reach,
            "margin": self.rounds - self.reach,
            "proven_margin": self.rounds - self.proven_reach,
        }
        if self.search is not None:
            s = self.search
            measured, proven = s.reach_by_data, s.proven_reach_by_data
            out["search"] = {
                "max_dimension": s.max_dimension,
                "cubes_measured": s.cubes_measured,
                "best_measured": [row.to_json() for row in s.best_measured],
                "best_proven": [row.to_json() for row in s.best_proven],
                "by_data": [
                    {
                        "log2_texts": d + 1,
                        "reach": int(measured[d]) if d < len(measured) else None,
                        "proven_reach": int(proven[d]),
                    }
                    for d in range(len(proven))
                ],
            }
        return out


# ---- trails --scan


def _format_list(values: "list[int]", odd: bool, hex_values: bool) -> str:
    """Values as the program writes a list: runs of three or more as ranges."""

    def spelled(value: int) -> str:
        return f"0x{value:04X}" if hex_values else str(value)

    step = 2 if odd else 1
    parts, at = [], 0
    while at < len(values):
        end = at + 1
        while end < len(values) and values[end] == values[end - 1] + step:
            end += 1
        if end - at > 2:
            parts.append(f"{spelled(values[at])}-{spelled(values[end - 1])}")
        else:
            parts.extend(spelled(v) for v in values[at:end])
        at = end
    return ",".join(parts)


@dataclass(frozen=True)
class TrailScanVariant:
    """One variant's proven least characteristic weights by round - 1 (NaN where the search stopped:
    past the threshold or out of time; empty for a kind not scanned), the first round reaching each
    kind's threshold, and its score (the smaller of its kinds', higher better)."""

    multiplier: int
    rotation: int
    differential: np.ndarray
    linear: np.ndarray
    differential_reach: Optional[int]
    linear_reach: Optional[int]
    score: float


@dataclass(frozen=True)
class TrailScanResult:
    """Every variant of lists of multipliers and rotations by its proven least weights (``lanemix trails --scan``).

    Model: independent subkeys; each weight bounds one characteristic, not a
    differential or a linear hull.
    """

    multipliers: list[int]
    rotations: list[int]
    rounds: int
    kind: str
    time_limit: Optional[int]
    model: str
    variants: list[TrailScanVariant]

    def ranked(self) -> list[TrailScanVariant]:
        """Best first by score; ties keep the scan's order (as the command ranks them)."""
        return sorted(self.variants, key=lambda v: -v.score)

    def to_json(self) -> dict[str, Any]:
        """The dict of ``lanemix trails --scan --json``."""

        def weights(array: np.ndarray) -> list[Optional[float]]:
            return [None if math.isnan(w) else float(w) for w in array]

        return {
            "multipliers": _format_list(self.multipliers, True, True),
            "rotations": _format_list(self.rotations, False, False),
            "rounds": self.rounds,
            "kind": self.kind,
            "time_limit": self.time_limit,
            "model": self.model,
            "variants": [
                {
                    "multiplier": v.multiplier,
                    "rotation": v.rotation,
                    "differential": weights(v.differential),
                    "linear": weights(v.linear),
                    "differential_reach": v.differential_reach,
                    "linear_reach": v.linear_reach,
                }
                for v in self.variants
            ],
        }


# ---- attack


def _median(values: "list[float]") -> float:
    if not values:
        return 0.0
    ordered, n = sorted(values), len(values)
    return float(ordered[n // 2]) if n % 2 == 1 else (ordered[n // 2 - 1] + ordered[n // 2]) / 2


@dataclass(frozen=True)
class AttackRun:
    """One attack on its own random secret key; ``success``: the recovered key has the secret key's
    subkeys (it is the equivalent key whose last byte is 0). ``right_rank``: the worst rank over the
    lanes of the right last subkey's values (1: each led; 0: the counting never ran)."""

    secret_key: bytes
    recovered_key: Optional[bytes]
    success: bool
    queries: int
    seconds: float
    memory_bytes: int
    right_rank: int
    distinguishers: int
    failure: Optional[str]


@dataclass(frozen=True)
class AttackPrediction:
    queries: float
    success: float
    model: str


@dataclass(frozen=True)
class ExtrapolationRow:
    """R rounds from the best (R-1)-round characteristic's (trail's) weight (a lower bound only if
    ``bound``), for the differential or the linear attack; not run. Seconds at the measured rate of
    16-round queries."""

    distinguisher: str
    rounds: int
    weight: float
    bound: bool
    log2_queries: float
    log2_seconds: float


@dataclass(frozen=True)
class AttackResult:
    """Key recovery on reduced rounds, run against an oracle with a secret key (``lanemix attack``)."""

    kind: str
    rounds: int
    multiplier: int
    rotation: int
    key_schedule: str
    keys: int
    seed: int
    threads: int
    factor: int
    runs: list[AttackRun]
    predicted: AttackPrediction
    rate: float
    extrapolation: list[ExtrapolationRow]

    @property
    def successes(self) -> int:
        return sum(run.success for run in self.runs)

    @property
    def median_queries(self) -> float:
        return _median([run.queries for run in self.runs])

    @property
    def median_seconds(self) -> float:
        return _median([run.seconds for run in self.runs])

    def largest_rounds_below(self, distinguisher: str) -> int:
        """The largest R whose extrapolated attack of that kind takes fewer than 2^64 queries."""
        rows = [
            r.rounds
            for r in self.extrapolation
            if r.distinguisher == distinguisher and not r.bound and r.log2_queries < 64
        ]
        return max(rows, default=0)

    @property
    def largest_rounds_below_2_64(self) -> int:
        return self.largest_rounds_below("differential")

    def to_json(self) -> dict[str, Any]:
        """The dict of ``lanemix attack --json`` without its timings (seconds, median_seconds, rate, log2_time)."""
        return {
            "kind": self.kind,
            "rounds": self.rounds,
            "multiplier": self.multiplier,
            "rotation": self.rotation,
            "key_schedule": self.key_schedule,
            "keys": self.keys,
            "seed": self.seed,
            "threads": self.threads,
            "factor": self.factor,
            "successes": self.successes,
            "runs": [
                {
                    "secret_key": run.secret_key.hex(),
                    "recovered_key": None if run.recovered_key is None else run.recovered_key.hex(),
                    "success": run.success,
                    "queries": run.queries,
                    "memory_bytes": run.memory_bytes,
                    "right_rank": run.right_rank,
                    "distinguishers": run.distinguishers,
                    "failure": run.failure,
                }
                for run in self.runs
            ],
            "median_queries": self.median_queries,
            "predicted": vars(self.predicted),
            "extrapolation": [
                {
                    "rounds": row.rounds,
                    "weight": row.weight,
                    "log2_queries": row.log2_queries,
                    "distinguisher": row.distinguisher,
                    "bound": row.bound,
                }
                for row in self.extrapolation
            ],
            "largest_rounds_below_2_64": self.largest_rounds_below_2_64,
            "largest_linear_rounds_below_2_64": self.largest_rounds_below("linear"),
        }
