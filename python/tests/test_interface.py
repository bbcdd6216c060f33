"""Library loading, status mapping and the conversion of the caller's arrays."""

import enum
import os
import pickle
import subprocess
import sys

import pathlib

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
    version = (pathlib.Path(__file__).resolve().parents[2] / "VERSION").read_text().strip()
    assert psyquant.library_version() == psyquant.__version__ == version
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
    assert has_export(export), f"library lacks {export}"
    with pytest.raises(psyquant.PsyquantError) as caught:
        getattr(psyquant, function)(np.zeros(samples))
    assert caught.value.status == psyquant.status.INPUT_TOO_SHORT
    # The reason names the shortest signal and the length given.
    assert f"{samples + 1} samples at 48 kHz" in caught.value.reason
    assert f"the sound lasts {samples / 48000:.3f} s" in str(caught.value)


def test_every_one_shot_export_is_present():
    missing = [name for name in _library._PROTOTYPES
               if "_analyser_" not in name and not has_export(name)]
    assert not missing, f"{_library.library_path()} lacks {', '.join(missing)}"


def test_status_codes_are_an_int_enum_with_the_library_messages():
    assert issubclass(psyquant.status, enum.IntEnum)
    assert [int(s) for s in psyquant.status] == list(range(11))
    for code in psyquant.status:
        assert psyquant.status_message(code) == MESSAGES[int(code)]
    assert psyquant.status(6) is psyquant.status.INPUT_TOO_SHORT
    error = psyquant.PsyquantError(6, "input is too short", "pq_x")
    assert error.status is psyquant.status.INPUT_TOO_SHORT and error.status == 6


@requires("pq_loudness_stationary")
def test_a_level_beyond_the_loudness_model_says_why():
    loud = sine(100.0, 130.0, 0.5)              # 130 dB SPL at 100 Hz
    with pytest.raises(psyquant.PsyquantError) as caught:
        psyquant.loudness_stationary(loud)
    assert caught.value.status == psyquant.status.INVALID_ARGUMENT
    assert "a third-octave band from 25 Hz to 250 Hz lies above 120 dB SPL, beyond the " \
        "ISO 532-1 model" in str(caught.value)


@requires("pq_loudness_stationary", "pq_roughness_dw")
def test_a_signal_at_another_rate_is_converted_as_the_files_are():
    from psyquant import _soxr

    signal = sine(1000.0, 60.0, 0.5, rate=44100)
    converted = _soxr.resample(signal, 44100)
    assert converted.size == 24000
    assert psyquant.loudness_stationary(signal, sample_rate=44100).loudness == \
        psyquant.loudness_stationary(converted).loudness
    np.testing.assert_array_equal(psyquant.roughness_dw(signal, sample_rate=44100).roughness,
                                  psyquant.roughness_dw(converted).roughness)
    for rate, error in ((0, ValueError), (44100.5, ValueError), ("fast", TypeError)):
        with pytest.raises(error):
            psyquant.loudness_stationary(signal, sample_rate=rate)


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
        if name.endswith((".py", ".json")):  # the modules and their data
            (copy / name).write_bytes(
                open(os.path.join(os.path.dirname(psyquant.__file__), name), "rb").read())
    (copy / "libpsyquant.so").write_bytes(open(built, "rb").read())
    result = _load_in_subprocess(dict(base, PYTHONPATH=str(tmp_path / "site")), tmp_path)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str(copy / "libpsyquant.so")


def test_the_package_installs_with_pip_without_a_network(tmp_path):
    root = pathlib.Path(__file__).resolve().parents[2]
    # Build from a copy, so that the build leaves nothing in the source tree.
    import shutil

    source = tmp_path / "source"
    shutil.copytree(root / "python" / "psyquant", source / "python" / "psyquant")
    for name in ("pyproject.toml", "VERSION"):
        shutil.copy(root / name, source / name)
    shutil.copy(root / "python" / "README.md", source / "python" / "README.md")
    target = tmp_path / "site"
    result = subprocess.run([sys.executable, "-m", "pip", "install", "--no-build-isolation",
                             "--no-deps", "--no-index", "--target", str(target), str(source)],
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    assert (target / "psyquant" / "py.typed").exists()
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    environment["PYTHONPATH"] = str(target)
    code = "import psyquant; print(psyquant.__version__, psyquant.__file__)"
    run = subprocess.run([sys.executable, "-c", code], env=environment, cwd=tmp_path,
                         capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    version, location = run.stdout.split()
    assert version == (root / "VERSION").read_text().strip()
    assert location.startswith(str(target))


def test_the_package_array_sizes_are_the_librarys():
    sizes = _library.array_sizes()
    assert sizes == (psyquant.metrics.THIRD_OCTAVE_BANDS, psyquant.metrics.BARK_POINTS,
                     psyquant.metrics.ECMA_BANDS, psyquant.metrics.ECMA_TONAL_PLANES)
    assert len(psyquant.metrics.ecma_band_centres_hz()) == sizes.ecma_bands
