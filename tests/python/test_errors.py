"""Bad parameters raise ValueError with the message the program prints for
the same value of its option, naming the Python parameter (`rounds`, not
`--rounds`)."""

import re

import pytest

import lanemix
from conftest import run_program

# (command, option, value, the module's call with that value)
CASES = [
    ("analyze", "--rounds", "17", lambda v: lanemix.avalanche(rounds=v)),
    ("analyze", "--rounds", "0", lambda v: lanemix.avalanche(rounds=v)),
    ("analyze", "--multiplier", "4", lambda v: lanemix.avalanche(multiplier=v)),
    ("analyze", "--multiplier", "0x10000", lambda v: lanemix.avalanche(multiplier=v)),
    ("analyze", "--multiplier", "12x", lambda v: lanemix.avalanche(multiplier=v)),
    ("analyze", "--rotation", "64", lambda v: lanemix.avalanche(rotation=v)),
    ("analyze", "--key-schedule", "none", lambda v: lanemix.avalanche(key_schedule=v)),
    ("analyze", "--samples", "0", lambda v: lanemix.avalanche(samples=v)),
    ("analyze", "--samples", "4294967296", lambda v: lanemix.avalanche(samples=v)),
    ("analyze", "--seed", "18446744073709551616", lambda v: lanemix.avalanche(seed=v)),
    ("analyze", "--threads", "1025", lambda v: lanemix.avalanche(threads=v)),
    ("analyze", "--threads", "-1", lambda v: lanemix.avalanche(threads=v)),
    ("analyze", "--rounds", "17", lambda v: lanemix.Variant(rounds=v)),
    ("analyze", "--multiplier", "0x10000", lambda v: lanemix.Variant(multiplier=v)),
    ("analyze", "--rotation", "0", lambda v: lanemix.Variant(rotation=v)),
    ("analyze", "--key-schedule", "none", lambda v: lanemix.Variant(key_schedule=v)),
    ("component", "--multiplier", "2", lambda v: lanemix.component(multiplier=v)),
    ("component", "--threads", "0", lambda v: lanemix.component(threads=v)),
    ("trails", "--kind", "both-ways", lambda v: lanemix.trails(kind=v)),
    ("trails", "--time-limit", "0", lambda v: lanemix.trails(time_limit=v)),
    ("trails", "--rounds", "99", lambda v: lanemix.trails(rounds=v)),
    ("differentials", "--cut", "0", lambda v: lanemix.differentials(cut=v)),
    ("differentials", "--states", "67108865", lambda v: lanemix.differentials(states=v)),
    ("differentials", "--paths", "999", lambda v: lanemix.differentials(paths=v)),
    ("differentials", "--input", "0", lambda v: lanemix.differentials(input=v, output=1)),
    ("differentials", "--kind", "hull", lambda v: lanemix.differentials(kind=v)),
    ("differentials", "--trail-time-limit", "0", lambda v: lanemix.differentials(trail_time_limit=v)),
    ("integral", "--cube", "0-48", lambda v: lanemix.integral(cube=v)),
    ("integral", "--cube", "64", lambda v: lanemix.integral(cube=v)),
    ("integral", "--cube", "5-3", lambda v: lanemix.integral(cube=v)),
    ("integral", "--cube", "x", lambda v: lanemix.integral(cube=v)),
    ("integral", "--cube", "1,,2", lambda v: lanemix.integral(cube=v)),
    ("integral", "--cube", "3,1-4", lambda v: lanemix.integral(cube=v)),
    ("integral", "--trials", "65", lambda v: lanemix.integral(trials=v)),
    ("integral", "--rounds", "17", lambda v: lanemix.integral(rounds=v)),
    ("trails", "--multipliers", "4", lambda v: lanemix.trail_scan(multipliers=v)),
    ("trails", "--multipliers", "1-0x10001", lambda v: lanemix.trail_scan(multipliers=v)),
    ("trails", "--multipliers", "3,1-5", lambda v: lanemix.trail_scan(multipliers=v)),
    ("trails", "--rotations", "99", lambda v: lanemix.trail_scan(rotations=v)),
    ("trails", "--rotations", "9,", lambda v: lanemix.trail_scan(rotations=v)),
    ("attack", "--kind", "quadratic", lambda v: lanemix.attack(kind=v)),
    ("attack", "--keys", "0", lambda v: lanemix.attack(keys=v)),
    ("attack", "--factor", "4097", lambda v: lanemix.attack(factor=v)),
    ("attack", "--budget", "0", lambda v: lanemix.attack(budget=v)),
    ("attack", "--hulls", "65", lambda v: lanemix.attack(hulls=v)),
    ("symmetry", "--samples", "0", lambda v: lanemix.symmetry(samples=v)),
    ("symmetry", "--rotation", "0", lambda v: lanemix.symmetry(rotation=v)),
    ("encrypt", "--key", "00112233zz", lambda v: lanemix.Cipher(v)),
    ("encrypt", "--rounds", "17", lambda v: lanemix.Cipher(bytes(16), rounds=v)),
    ("encrypt", "--multiplier", "0x9E36", lambda v: lanemix.Cipher(bytes(16), multiplier=v)),
    ("encrypt", "--key-schedule", "Standard", lambda v: lanemix.Cipher(bytes(16), key_schedule=v)),
]


def program_message(program, command, option, value):
    arguments = [command, option, value]
    if command == "encrypt" and option != "--key":
        arguments += ["--key", "00" * 16]
    done = run_program(program, *arguments, "0000000000000000")
    assert done.returncode == 2
    prefix, suffix = f"lanemix {command}: ", f"; see 'lanemix {command} --help'"
    line = done.stderr.strip()
    assert line.startswith(prefix) and line.endswith(suffix), line
    # The program's words, its options named as the Python parameters.
    return python_words(line[len(prefix) : -len(suffix)])


@pytest.mark.parametrize("command, option, value, call", CASES, ids=[f"{c[0]} {c[1]} {c[2]}" for c in CASES])
def test_the_message_is_the_programs(program, command, option, value, call):
    message = program_message(program, command, option, value)
    with pytest.raises(ValueError) as raised:
        call(value)
    assert str(raised.value) == message
    # A number given as a Python int is refused with the same words.
    if value.lstrip("-").isdigit():
        with pytest.raises(ValueError) as raised:
            call(int(value))
        assert str(raised.value) == message


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: lanemix.Cipher(bytes(15)), "key: 15 bytes, not 16"),
        (lambda: lanemix.Cipher(16), "key: 16 bytes or 32 hex digits, not int"),
        (lambda: lanemix.Cipher(bytes(16)).encrypt_block(2**64), "is not a 64-bit word"),
        (lambda: lanemix.Cipher(bytes(16)).encrypt(bytearray(8), threads=0), "threads: '0' is out of range"),
        (lambda: lanemix.avalanche(rounds=2.5), "rounds: '2.5' is not a number"),
        (lambda: lanemix.ddt_row(a=0x10000), "a: '65536' is out of range 0..65535"),
        (lambda: lanemix.component(multiplier=3, threads=1).ddt_row(a=0x10000), "a: '65536' is out of range"),
    ],
)
def test_the_module_s_own_parameters(call, message):
    with pytest.raises(ValueError, match=message):
        call()


@pytest.mark.parametrize(
    "command, arguments, call",
    [
        ("differentials", ["--input", "5"], lambda: lanemix.differentials(input=5)),
        (
            "differentials",
            ["--input", "5", "--output", "3", "--trail-time-limit", "3"],
            lambda: lanemix.differentials(input=5, output=3, trail_time_limit=3),
        ),
        ("integral", ["--search", "--cube", "3"], lambda: lanemix.integral(search=True, cube="3")),
        ("attack", ["--rounds", "1"], lambda: lanemix.attack(rounds=1)),
        ("attack", ["--kind", "truncated", "--rounds", "2"], lambda: lanemix.attack(kind="truncated", rounds=2)),
        ("attack", ["--kind", "integral", "--rounds", "3"], lambda: lanemix.attack(kind="integral", rounds=3)),
        (
            "attack",
            ["--kind", "truncated", "--input", "1", "--output", "1", "--weight", "3"],
            lambda: lanemix.attack(kind="truncated", input=1, output=1, weight=3),
        ),
        ("attack", ["--weight", "3"], lambda: lanemix.attack(weight=3)),
        ("attack", ["--weight", "63", "--input", "1", "--output", "1"], lambda: lanemix.attack(weight=63, input=1, output=1)),
        ("integral", ["--max-dimension", "3"], lambda: lanemix.integral(max_dimension=3)),
        ("integral", ["--search", "--max-dimension", "41"], lambda: lanemix.integral(search=True, max_dimension=41)),
    ],
)
def test_the_message_of_options_together_is_the_programs(program, command, arguments, call):
    done = run_program(program, command, *arguments)
    assert done.returncode == 2
    prefix, suffix = f"lanemix {command}: ", f"; see 'lanemix {command} --help'"
    line = done.stderr.strip()
    with pytest.raises(ValueError) as raised:
        call()
    # The words are the program's, its options named as the Python parameters.
    assert str(raised.value) == python_words(line[len(prefix) : -len(suffix)])


def python_words(message: str) -> str:
    """The message with each --option named as its Python parameter."""
    return re.sub(r"--([a-z][a-z-]*)", lambda m: m.group(1).replace("-", "_"), message)


def option_default(program: str, command: str, option: str) -> str:
    """The "(default N" of the option's paragraph in the command's --help."""
    done = run_program(program, command, "--help")
    assert done.returncode == 0
    paragraph, inside = [], False
    for line in done.stdout.splitlines():
        if re.match(r"\s+(-\w, )?--", line):
            inside = re.match(rf"\s+(-\w, )?{option}\b", line) is not None
        if inside:
            paragraph.append(line.strip())
    found = re.search(r"\(default (0x[0-9A-Fa-f]+|\d+)", " ".join(paragraph))
    assert found, f"{command} {option}: no default in its help"
    return found.group(1)


# (command, option, function, its parameter): the help's default and the
# signature's are one value.
DEFAULTS = [
    ("analyze", "--samples", lanemix.avalanche, "samples"),
    ("symmetry", "--samples", lanemix.symmetry, "samples"),
    ("trails", "--seed", lanemix.trails, "seed"),
    ("differentials", "--cut", lanemix.differentials, "cut"),
    ("differentials", "--states", lanemix.differentials, "states"),
    ("differentials", "--paths", lanemix.differentials, "paths"),
    ("differentials", "--seed", lanemix.differentials, "seed"),
    ("integral", "--trials", lanemix.integral, "trials"),
    ("integral", "--seed", lanemix.integral, "seed"),
    ("attack", "--keys", lanemix.attack, "keys"),
    ("attack", "--seed", lanemix.attack, "seed"),
    ("attack", "--factor", lanemix.attack, "factor"),
    ("attack", "--budget", lanemix.attack, "budget"),
    ("attack", "--hulls", lanemix.attack, "hulls"),
    ("attack", "--trail-time-limit", lanemix.attack, "trail_time_limit"),
]


@pytest.mark.parametrize("command, option, function, parameter", DEFAULTS)
def test_a_default_is_the_programs(program, command, option, function, parameter):
    import inspect

    default = inspect.signature(function).parameters[parameter].default
    assert int(option_default(program, command, option), 0) == default


@pytest.mark.parametrize(
    "command, option, default",
    [
        ("differentials", "--trail-time-limit", lambda d: d["differentials"]["trail_time_limit"]),
        ("integral", "--max-dimension", lambda d: d["integral"]["max_dimension"]),
        ("attack", "--rounds", lambda d: d["attack"]["rounds"]),
    ],
)
def test_a_default_given_as_none_is_the_programs(program, command, option, default):
    # These parameters default to None in the signature (their meaning
    # depends on others); the value taken for None is the program's.
    assert int(option_default(program, command, option), 0) == default(lanemix._lanemix.defaults)
