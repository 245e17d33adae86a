"""Fixtures of the Python module's tests: the built lanemix program and the
repository's C++ test data. Run by ctest (tests/CMakeLists.txt), which sets
PYTHONPATH to the built package and LANEMIX_PROGRAM to the built program."""

import json
import os
import pathlib
import re
import subprocess

import pytest

SOURCE = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def program() -> str:
    path = os.environ.get("LANEMIX_PROGRAM")
    if not path or not os.access(path, os.X_OK):
        pytest.skip("LANEMIX_PROGRAM (the built lanemix program) is not set")
    return path


def run_program(program: str, *arguments: str) -> subprocess.CompletedProcess:
    return subprocess.run([program, *arguments], capture_output=True, text=True, timeout=300)


def program_text(program: str, *arguments: str) -> str:
    """The program's JSON document, as it writes it."""
    done = run_program(program, *arguments, "--quiet", "--json", "-")
    assert done.returncode == 0, done.stderr
    return done.stdout


def program_json(program: str, *arguments: str) -> dict:
    done = run_program(program, *arguments, "--quiet", "--json", "-")
    assert done.returncode == 0, done.stderr
    return json.loads(done.stdout)


def _bytes(text: str) -> bytes:
    return bytes(int(b, 16) for b in re.findall(r"0x([0-9a-fA-F]{2})", text))


def known_answers(header: str):
    """The rows of a known-answer table of tests/: (shape text or None, key, plaintext, ciphertext)."""
    text = (SOURCE / "tests" / header).read_text()
    start = text.index("[] = {")
    body = text[start : text.index("};", start)]
    rows = []
    # A row starts on a line of its own, indented by four spaces.
    for row in re.split(r"\n    \{", body)[1:]:
        shape = re.match(r"\{(0x[0-9A-Fa-f]+), (\d+), (\d+), schedule_(\w+)\}", row)
        arrays = re.findall(r"\{([^{}]*)\}", row[shape.end() if shape else 0 :])
        key, plaintext, ciphertext = (_bytes(a) for a in arrays[-3:])
        key = key if len(key) == 16 else bytes(16)
        plaintext = plaintext if len(plaintext) == 8 else bytes(8)
        ciphertext = ciphertext if len(ciphertext) == 8 else bytes(8)
        rows.append((shape.groups() if shape else None, key, plaintext, ciphertext))
    return rows
