"""The attack's result (the other analyses return the reports bound from
C++: see lanemix/__init__.py).

Its ``to_json()`` gives the dict that the command writes with --json for
the same parameters (64-bit words as "0x%016x" strings, as there); it is the
one report not yet described in C++.
"""

from __future__ import annotations

import math
from dataclasses import dataclass, field
from typing import Any, Optional

import numpy as np

from . import _lanemix


def _hex64(value: int) -> str:
    return f"0x{int(value):016x}"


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
