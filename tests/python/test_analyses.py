"""Each analysis through the module equals the lanemix program's JSON for
the same parameters and seed, and its arrays agree with the fields."""

import json
import re
import subprocess

import numpy as np
import pytest

import lanemix
from conftest import program_json, program_text


def start_program(program: str, *arguments: str) -> subprocess.Popen:
    return subprocess.Popen([program, *arguments, "--quiet", "--json", "-"], stdout=subprocess.PIPE, text=True)


def finish_text(child: subprocess.Popen) -> str:
    out, _ = child.communicate(timeout=600)
    assert child.returncode == 0
    return out


def finish(child: subprocess.Popen) -> dict:
    return json.loads(finish_text(child))


def without(record: dict, *keys: str) -> dict:
    return {k: v for k, v in record.items() if k not in keys}


# Timings differ from run to run, and the nodes a search visits with the
# threads' sharing of its bound.
UNSTEADY = re.compile(r'"(seconds|nodes)": [-0-9.e+]+')


def steady(text: str) -> str:
    return UNSTEADY.sub(r'"\1": -', text)


@pytest.mark.parametrize(
    "options, parameters",
    [
        (["--rounds", "4", "--samples", "3000", "--seed", "7"], dict(rounds=4, samples=3000, seed=7)),
        (
            ["-m", "3", "--rotation", "23", "--key-schedule", "constants", "-r", "3", "-n", "5000", "-s", "0x1f"],
            dict(multiplier=3, rotation=23, key_schedule="constants", rounds=3, samples=5000, seed="0x1f"),
        ),
    ],
)
def test_avalanche_equals_the_program(program, options, parameters):
    expected = program_text(program, "analyze", *options, "--threads", "3")
    result = lanemix.avalanche(**parameters, threads=2)
    assert result.to_json() == expected
    assert result.flip_counts.dtype == np.uint32
    assert result.flip_counts.shape == (result.rounds, 192, 64)
    assert np.array_equal(result.flip_counts, np.array(result.__getattr__("flip_counts")))
    for verdict in result.per_round:
        worst = verdict.worst
        assert result.p_values[verdict.round - 1, worst.input, worst.output] == worst.p
        assert result.p_values[verdict.round - 1].min() == worst.p
        assert verdict.passes == (worst.p >= result.PASS_LEVEL)


def test_a_report_lists_its_fields_in_the_programs_order(program):
    result = lanemix.avalanche(rounds=2, samples=100, seed=3, threads=1)
    assert result.fields() == list(json.loads(result.to_json()))
    with pytest.raises(AttributeError):
        result.no_such_field


def test_avalanche_draws_a_seed_and_reports_it():
    first = lanemix.avalanche(rounds=2, samples=100, threads=1)
    again = lanemix.avalanche(rounds=2, samples=100, seed=first.seed, threads=1)
    assert np.array_equal(first.flip_counts, again.flip_counts)


def test_the_parameters_are_keywords():
    with pytest.raises(TypeError):
        lanemix.avalanche(0x9E37)


def test_component_equals_the_program(program):
    # The program tabulates while this process does.
    child = start_program(program, "component", "--multiplier", "3", "--threads", "4")
    result = lanemix.component(multiplier=3, threads=4)
    assert result.to_json() == finish_text(child)
    # In a notebook: the command's text, its header without a time it does not know.
    page = result._repr_html_()
    assert "<pre>" in page and "S(x) = x * 0x0003 mod 2^16, exact over all 65536 inputs (4 threads)" in page
    assert "Differences: D(a, b)" in page

    # Rows and columns on request against a brute force over every x.
    x = np.arange(1 << 16, dtype=np.uint32)
    sbox = (x * 3) & 0xFFFF
    for a in (1, 0x4000, 0x1234):
        counts = np.bincount(sbox ^ (((x ^ a) * 3) & 0xFFFF), minlength=1 << 16)
        assert np.array_equal(result.ddt_row(a=a), counts)
        assert result.ddt_row_best[a].count == counts.max()
        assert result.ddt_row_best[a].partner == counts.argmax()

    def parity(v):
        v = v.astype(np.uint32)
        for shift in (8, 4, 2, 1):
            v ^= v >> shift
        return (v & 1).astype(np.int64)

    for b in (8, 0x8000, 0x0F0F):
        column = result.lat_column(b=b)
        for a in (0, 0xE, 0x7000, 0xFFFF):
            assert column[a] == np.sum(1 - 2 * (parity(a & x) ^ parity(b & sbox)))
    pairs = {(p.input, p.output) for p in result.linear.correlation_one}
    assert pairs == {(1, 1), (3, 2), (2, 3)}


@pytest.mark.parametrize("verify", [False, True])
def test_trails_equal_the_program(program, verify):
    # Both tabulate the lane multiply (the bulk of the time) at once.
    options = ["--rounds", "4", "--threads", "4"] + (["--verify", "--seed", "3"] if verify else [])
    child = start_program(program, "trails", *options)
    result = lanemix.trails(rounds=4, verify=verify, seed=3, threads=4)
    assert steady(result.to_json()) == steady(finish_text(child))
    assert result.differential[0].weight == 0
    assert result.differential_margin == 0
    if verify:
        check = result.differential[1].check
        assert check.followed <= check.pairs and check.reached >= check.followed


def test_symmetry_equals_the_program(program):
    expected = program_text(program, "symmetry", "--rounds", "6", "--samples", "3000", "--seed", "5", "--threads", "2")
    result = lanemix.symmetry(rounds=6, samples=3000, seed=5, threads=3)
    assert result.to_json() == expected
    assert len(result.rotational) == 63 and len(result.rotational[0].agreement) == 6
    assert [r.t for r in result.rotational if r.verdict == "certain"] == [16, 32, 48]


def test_differentials_of_a_pair_equal_the_program(program):
    for kind in ("differential", "linear"):
        options = ["--kind", kind, "--rounds", "5", "--input", "0x8900", "--output", "0x8000000", "--states", "4096"]
        expected = program_text(program, "differentials", *options, "--threads", "2")
        result = lanemix.differentials(kind=kind, rounds=5, input=0x8900, output="0x8000000", states=4096, threads=3)
        assert result.to_json() == expected
        rows = getattr(result, kind)
        assert len(rows) == 5
        # Round by round the figure is a sum over paths: 0 (none kept) or a probability at most 1.
        name = "log2_probability" if kind == "differential" else "log2_elp"
        assert all(getattr(r, name) == -np.inf or getattr(r, name) <= 0 for r in rows)


def test_verified_differentials_equal_the_program(program):
    # Both tabulate the lane multiply (the bulk of the time) at once.
    options = ["--rounds", "3", "--trail-time-limit", "30", "--cut", "8", "--states", "4096", "--verify"]
    child = start_program(program, "differentials", *options, "--threads", "4")
    result = lanemix.differentials(rounds=3, trail_time_limit=30, cut=8, states=4096, verify=True, threads=4)
    assert result.to_json() == finish_text(child)
    # A differential (hull) found from a characteristic's input is at least that characteristic.
    for row in result.differential:
        assert row.trail_proven and -row.log2_probability <= row.characteristic_weight + 1e-9
        assert row.measured.keys > 0
    for row in result.linear:
        assert row.trail_proven and row.weight <= row.trail_weight + 1e-9


@pytest.mark.parametrize(
    "options, parameters",
    [
        (["--cube", "56-63", "--rounds", "4", "--trials", "4"], dict(cube="56-63", rounds=4, trials=4)),
        (
            ["--cube", "0-3,32,40-43", "-r", "5", "-I", "--seed", "9", "-m", "0x1235", "--rotation", "17"],
            dict(cube=[0, 1, 2, 3, 32, 40, 41, 42, 43], rounds=5, independent_subkeys=True, seed=9, multiplier=0x1235,
                 rotation=17),
        ),
    ],
)
def test_integral_equals_the_program(program, options, parameters):
    expected = program_text(program, "integral", *options, "--threads", "2")
    result = lanemix.integral(**parameters, threads=3)
    assert result.to_json() == expected
    # A bit is balanced when every trial's sum of it is zero; the proof never claims a bit that is not.
    sums = np.array(result.sums, dtype=np.uint64)
    assert sums.shape == (result.trials, result.rounds)
    balanced = np.array([r.balanced for r in result.by_round], dtype=np.uint64)
    proven = np.array([r.proven for r in result.by_round], dtype=np.uint64)
    assert np.array_equal(balanced, ~np.bitwise_or.reduce(sums, axis=0))
    assert np.all(proven & ~balanced == 0)


def test_integral_search_equals_the_program(program):
    options = ["--search", "--max-dimension", "8", "--rounds", "5", "--trials", "6"]
    expected = program_text(program, "integral", *options, "--threads", "2")
    result = lanemix.integral(search=True, max_dimension=8, rounds=5, trials=6, threads=2)
    assert result.to_json() == expected
    search = result.search
    assert len(search.best_measured) == 8 and len(search.best_proven) == 63
    assert all(r.proven & ~r.balanced == 0 for row in search.best_measured for r in row.by_round)
    assert [d.proven_reach for d in search.by_data] == sorted(d.proven_reach for d in search.by_data)


def test_trail_scan_equals_the_program(program):
    # Both tabulate the multiplier (the bulk of the time) at once.
    options = ["--scan", "--multipliers", "3", "--rotations", "5,9,23", "--rounds", "3"]
    child = start_program(program, "trails", *options, "--threads", "4")
    result = lanemix.trail_scan(multipliers=3, rotations=[23, 9, 5], rounds=3, threads=4)
    assert result.to_json() == finish_text(child)
    assert [(v.multiplier, v.rotation) for v in result.variants] == [(3, 5), (3, 9), (3, 23)]
    assert all(len(v.differential) == 3 and v.differential[0] == 0 for v in result.variants)
    assert result.rotations == [5, 9, 23]
    # In a notebook: the scan's picture and its command's text.
    page = result._repr_html_()
    assert "<svg" in page and "<pre>" in page


@pytest.mark.parametrize("kind, rounds", [("differential", 3), ("truncated", 6), ("integral", 6)])
def test_attack_equals_the_program(program, kind, rounds):
    # Both tabulate the lane multiply and search the characteristics at once.
    options = ["--kind", kind, "--rounds", str(rounds), "--keys", "3", "--seed", "4", "--trail-time-limit", "2"]
    child = start_program(program, "attack", *options, "--threads", "4")
    result = lanemix.attack(kind=kind, rounds=rounds, keys=3, seed=4, trail_time_limit=2, threads=4)
    expected = finish(child)
    got = json.loads(result.to_json())
    assert list(got) == list(expected)
    for record in (got, expected):
        # The timings differ from run to run.
        for key in ("median_seconds", "rate"):
            del record[key]
        record["runs"] = [without(run, "seconds") for run in record["runs"]]
        record["extrapolation"] = [without(row, "log2_time") for row in record["extrapolation"]]
        # The linear trails are searched to a time limit: their rows depend on the machine's load.
        record["extrapolation"] = [row for row in record["extrapolation"] if row["distinguisher"] == "differential"]
        del record["largest_linear_rounds_below_2_64"]
    assert got == expected
    # A recovered key is an equivalent key: the reduced cipher agrees with the secret one.
    assert result.successes >= 1
    blocks = np.arange(1, 1001, dtype=np.uint64) * np.uint64(0x9E3779B97F4A7C15)
    for run in result.runs:
        if run.success:
            secret, recovered = (lanemix.Cipher(k, rounds=rounds) for k in (run.secret_key, run.recovered_key))
            assert run.recovered_key != run.secret_key or run.recovered_key[-1] == 0
            assert np.array_equal(secret.encrypt(blocks.copy()), recovered.encrypt(blocks.copy()))


def test_report_rows_equal_their_commands_and_show_as_html(program):
    result = lanemix.report(lanemix.Variant(rounds=4), budget=0.05, seed=3, threads=2)
    assert [row.technique for row in result.summary][:3] == [
        "diffusion",
        "differential characteristics",
        "linear characteristics",
    ]
    assert result.rounds_needed == result.largest_reach + 4
    assert result.largest_reach == max(row.reach for row in result.summary if not row.every_round)
    assert [row.technique for row in result.summary if row.every_round] == ["symmetries"]
    # The integral row's command alone gives the report's integral section, byte for byte.
    row = next(row for row in result.summary if row.technique == "integral, proven")
    assert row.command.startswith("lanemix integral ")
    assert result.integral.to_json() == program_text(program, *row.command.split()[1:])
    assert row.reach == result.integral.proven_reach
    page = result._repr_html_()
    for section in ("summary", "diffusion", "characteristics", "differentials", "integral", "symmetry", "attacks"):
        assert f'<section id="{section}">' in page
    assert "<table" in page and "<th" in page and "<script" not in page
    assert "<svg" in result.integral._repr_html_()
    assert "<svg" in result.diffusion._repr_html_()
    assert result.to_html().startswith("<!DOCTYPE html>")


@pytest.mark.parametrize(
    "parameters, error",
    [
        ({"budget": 0}, ValueError),
        ({"budget": 100001}, ValueError),
        ({"budget": "1"}, TypeError),
        ({"budget": True}, TypeError),
        ({"margin": 17}, ValueError),
        ({"threads": 0}, ValueError),
    ],
)
def test_report_refuses_bad_parameters_by_name(parameters, error):
    with pytest.raises(error, match=next(iter(parameters))):
        lanemix.report(**parameters)
