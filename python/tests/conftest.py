"""Shared signals and helpers of the psyquant Python tests.

The tests expect PSYQUANT_LIBRARY to name the freshly built libpsyquant.so
and PSYQUANT_METRIC_DUMP the reference program tests/python/metric_dump.c
(CTest sets both).
"""

import os
import pathlib
import subprocess
import sys

import numpy as np
import pytest

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))

import psyquant  # noqa: E402
from psyquant import _library  # noqa: E402

RATE = 48000
REFERENCE_PA = 2e-5


def rms_pa(level_db):
    return REFERENCE_PA * 10.0 ** (level_db / 20.0)


def sine(frequency_hz, level_db, seconds, rate=RATE):
    t = np.arange(int(round(seconds * rate))) / rate
    return rms_pa(level_db) * np.sqrt(2.0) * np.sin(2.0 * np.pi * frequency_hz * t)


def am_tone(carrier_hz, modulation_hz, level_db, seconds, depth=1.0):
    t = np.arange(int(round(seconds * RATE))) / RATE
    tone = (1.0 + depth * np.sin(2.0 * np.pi * modulation_hz * t)) * np.sin(
        2.0 * np.pi * carrier_hz * t)
    return tone * rms_pa(level_db) / np.sqrt(np.mean(tone ** 2))


def white_noise(level_db, seconds, seed=1):
    noise = np.random.default_rng(seed).standard_normal(int(round(seconds * RATE)))
    return noise * rms_pa(level_db) / np.sqrt(np.mean(noise ** 2))


def has_export(name):
    return _library.library().has(name)


def require_exports(*names):
    """Fails the running test, naming them, if the library lacks one of the exports.

    A missing export is a broken build, never a reason to pass quietly.
    """
    missing = [name for name in names if not has_export(name)]
    if missing:
        pytest.fail(f"{_library.library_path()} lacks {', '.join(missing)}")


def requires(*names):
    """Marks a test that needs the named exports: it fails if one is missing."""
    def decorate(test):
        import functools

        @functools.wraps(test)
        def checked(*args, **kwargs):
            require_exports(*names)
            return test(*args, **kwargs)
        return checked
    return decorate


def reference(metric, values, field=0, tmp_path=None):
    """Raw results of `metric` from the C reference program (metric_dump)."""
    program = os.environ.get("PSYQUANT_METRIC_DUMP")
    if not program:
        pytest.fail("PSYQUANT_METRIC_DUMP is not set (CTest sets it)")
    tmp_path = pathlib.Path(tmp_path)
    source, target = tmp_path / f"{metric}.in", tmp_path / f"{metric}.out"
    np.ascontiguousarray(values, dtype=np.float64).tofile(source)
    status = subprocess.run([program, _library.library_path(), metric, str(field),
                             str(source), str(target)]).returncode
    if status == 101:
        pytest.fail(f"library lacks the functions of {metric}")
    assert status == 0, f"metric_dump {metric} failed with {status}"
    return np.fromfile(target, dtype=np.float64)


@pytest.fixture(scope="session")
def short_signals():
    """A few 0.5 s signals of different character (all at 48 kHz, in Pa)."""
    return {
        "sine_1k_60dB": sine(1000.0, 60.0, 0.5),
        "am_1k_70Hz_70dB": am_tone(1000.0, 70.0, 70.0, 0.5),
        "noise_65dB": white_noise(65.0, 0.5),
    }


__all__ = ["psyquant"]
