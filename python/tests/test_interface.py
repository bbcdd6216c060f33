"""Library loading, status mapping and the conversion of the caller's arrays."""

import os
import pickle
import subprocess
import sys

import numpy as np
import pytest

import psyquant
from psyquant import _library
from conftest import has_export, requires, sine, white_noise

MESSAGES = {
    0: "success", 1: "null pointer", 2: "invalid argument", 3: "invalid sample rate",
    4: "invalid sound field", 5: "input contains NaN or infinity", 6: "input is too short",
    7: "output buffer is too small", 8: "size calculation overflow",
    9: "memory allocation failed", 10: "numerical calculation failed",
}


def test_library_information():
    assert psyquant.abi_version() == 1
    assert psyquant.library_version() == "0.2.1"
    for status, message in MESSAGES.items():
        assert psyquant.status_message(status) == message
    for status in (11, -1, -2**31):
        assert psyquant.status_message(status) == "unknown status"
    bark = psyquant.bark_axis()
    assert bark.shape == (240,) and bark[2] == 0.3 and bark[239] == 24.0
    centres = psyquant.third_octave_centres_hz()
    assert centres.shape == (28,) and centres[0] == 25.0 and centres[16] == 1000.0


@pytest.mark.parametrize("signal, kwargs, status", [
    (np.zeros(100), {}, 6),                              # shorter than 256 samples
    (np.array([0.0] * 300 + [np.nan]), {}, 5),           # a NaN sample
    (np.array([np.inf] * 300), {}, 5),
    (np.zeros(1000), {"sample_rate": 44100}, 3),
    (np.zeros(1000), {"sound_field": 2}, 4),             # passed on to the library
])
@requires("pq_loudness_stationary")
def test_failed_status_raises_psyquant_error(signal, kwargs, status):
    with pytest.raises(psyquant.PsyquantError) as caught:
        psyquant.loudness_stationary(signal, **kwargs)
    error = caught.value
    assert error.status == status
    assert error.message == MESSAGES[status]
    assert error.function == "pq_loudness_stationary"
    assert MESSAGES[status] in str(error) and f"status {status}" in str(error)
    # The error keeps its fields through pickling (as on a Dask worker).
    copy = pickle.loads(pickle.dumps(error))
    assert (copy.status, copy.message, copy.function) == (status, MESSAGES[status],
                                                          error.function)


@pytest.mark.parametrize("function, samples, export", [
    ("roughness_dw", 9599, "pq_roughness_dw"),
    ("tonality_aures", 11999, "pq_tonality_aures"),
    ("tonality_ecma", 14591, "pq_ecma_tonal_analysis"),
    ("roughness_ecma", 15359, "pq_roughness_ecma"),
])
def test_signals_below_a_metric_minimum_are_too_short(function, samples, export):
    if not has_export(export):
        pytest.skip(f"library lacks {export}")
    with pytest.raises(psyquant.PsyquantError) as caught:
        getattr(psyquant, function)(np.zeros(samples))
    assert caught.value.status == 6


@requires("pq_loudness_stationary")
def test_inputs_of_other_types_and_layouts_are_converted_without_touching_them():
    signal = sine(1000.0, 60.0, 0.2)
    expected = psyquant.loudness_stationary(signal).loudness
    # float32, big-endian, strided, Fortran-ordered column, read-only, list.
    wide = np.zeros((signal.size, 3))
    wide[:, 1] = signal
    fortran = np.asfortranarray(wide)
    read_only = signal.copy()
    read_only.flags.writeable = False
    cases = {
        "big-endian": signal.astype(">f8"),
        "strided": np.repeat(signal, 2)[::2],
        "column of a 2-D array": wide[:, 1],
        "Fortran column": fortran[:, 1],
        "read-only": read_only,
        "list": signal.tolist(),
    }
    for name, value in cases.items():
        before = np.array(value, copy=True)
        assert psyquant.loudness_stationary(value).loudness == expected, name
        np.testing.assert_array_equal(np.asarray(value), before, err_msg=name)
    as_float32 = psyquant.loudness_stationary(signal.astype(np.float32)).loudness
    assert as_float32 == pytest.approx(expected, rel=1e-5)
    # Integers are taken as pascals, like any other real number.
    integers = np.round(signal * 1000).astype(np.int32)
    assert psyquant.loudness_stationary(integers).loudness == \
        psyquant.loudness_stationary(integers.astype(np.float64)).loudness


@pytest.mark.parametrize("value, error, text", [
    (np.zeros((2, 1000)), ValueError, "one-dimensional"),
    (np.zeros((1000, 1)), ValueError, "one-dimensional"),
    (np.float64(1.0), ValueError, "one-dimensional"),
    (np.zeros(1000, dtype=complex), TypeError, "complex"),
    (np.zeros(1000, dtype=bool), TypeError, "real numeric"),
    (np.array(["a"] * 1000), TypeError, "real numeric"),
    (np.ma.masked_array(np.zeros(1000), mask=[True] + [False] * 999), ValueError, "masked"),
])
def test_unusable_inputs_are_refused_with_a_clear_message(value, error, text):
    with pytest.raises(error, match=text):
        psyquant.loudness_stationary(value)


@pytest.mark.parametrize("field, error", [
    ("outdoor", ValueError), (True, TypeError), (0.5, TypeError), (None, TypeError)])
def test_unknown_sound_fields_are_refused(field, error):
    with pytest.raises(error, match="sound field"):
        psyquant.loudness_stationary(np.zeros(1000), field)


@requires("pq_loudness_stationary")
def test_sound_field_names_and_values_are_the_same():
    signal = white_noise(60.0, 0.2)
    free = psyquant.loudness_stationary(signal, "free").loudness
    diffuse = psyquant.loudness_stationary(signal, "Diffuse").loudness
    assert psyquant.loudness_stationary(signal, psyquant.FREE_FIELD).loudness == free
    assert psyquant.loudness_stationary(signal, 1).loudness == diffuse
    assert free != diffuse


@requires("pq_sharpness_din")
def test_sharpness_refuses_patterns_of_the_wrong_length():
    with pytest.raises(ValueError, match="240"):
        psyquant.sharpness_din(np.zeros(239))
    with pytest.raises(ValueError, match="240"):
        psyquant.sharpness_din(np.zeros((3, 24)))
    with pytest.raises(psyquant.PsyquantError) as caught:
        psyquant.sharpness_din(np.full(240, -1.0))
    assert caught.value.status == 2


def _load_in_subprocess(environment, directory):
    code = "import psyquant; print(psyquant.library_path())"
    return subprocess.run([sys.executable, "-c", code], env=environment, cwd=directory,
                          capture_output=True, text=True)


def test_library_is_found_through_the_variable_or_next_to_the_package(tmp_path):
    built = _library.library_path()
    package_root = os.path.dirname(os.path.dirname(psyquant.__file__))
    base = {k: v for k, v in os.environ.items() if k != "PSYQUANT_LIBRARY"}
    base["PYTHONPATH"] = package_root

    # An explicit variable that names no library is an error, not a fallback.
    result = _load_in_subprocess(dict(base, PSYQUANT_LIBRARY=str(tmp_path / "none.so")),
                                 tmp_path)
    assert result.returncode != 0 and "PSYQUANT_LIBRARY" in result.stderr

    # A copy of the package with the library beside it needs no variable.
    copy = tmp_path / "site" / "psyquant"
    copy.mkdir(parents=True)
    for name in os.listdir(os.path.dirname(psyquant.__file__)):
        if name.endswith(".py"):
            (copy / name).write_bytes(
                open(os.path.join(os.path.dirname(psyquant.__file__), name), "rb").read())
    (copy / "libpsyquant.so").write_bytes(open(built, "rb").read())
    result = _load_in_subprocess(dict(base, PYTHONPATH=str(tmp_path / "site")), tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(copy / "libpsyquant.so")
