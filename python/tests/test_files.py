"""Reading sound files: the calibration arithmetic, resampling and errors."""

import math
import warnings

import numpy as np
import pytest
import soundfile

import psyquant
from psyquant import files


def tone(amplitude, seconds, rate, frequency_hz=1000.0):
    t = np.arange(int(round(seconds * rate))) / rate
    return amplitude * np.sin(2.0 * np.pi * frequency_hz * t)


def rms(x):
    return float(np.sqrt(np.mean(np.square(x))))


def write(path, samples, rate, subtype="DOUBLE"):
    soundfile.write(str(path), samples, rate, subtype=subtype)
    return path


@pytest.mark.parametrize("level_db, factor", [
    (0.0, 2e-5 * math.sqrt(2.0)),
    (94.0, 2e-5 * 10 ** (94 / 20) * math.sqrt(2.0)),
    (120.0, 20.0 * math.sqrt(2.0)),
])
def test_full_scale_factor(level_db, factor):
    assert files.full_scale_factor(level_db) == pytest.approx(factor, rel=1e-15)


def test_a_full_scale_sine_has_the_stated_level(tmp_path):
    path = write(tmp_path / "fs.wav", tone(1.0, 0.5, 48000), 48000)
    recording = psyquant.load(path, full_scale_db=100.0)
    assert recording.calibration.mode == "full_scale_db"
    assert rms(recording.signals[0]) == pytest.approx(2e-5 * 1e5, rel=1e-6)  # 100 dB = 2 Pa
    assert recording.signals.shape == (1, 24000)
    assert recording.source_rate == recording.sample_rate == 48000
    assert "100 dB SPL" in recording.calibration.description


def test_pascals_per_unit_and_no_calibration(tmp_path):
    samples = tone(0.25, 0.2, 48000)
    path = write(tmp_path / "x.wav", samples, 48000)
    np.testing.assert_allclose(psyquant.load(path, pa_per_unit=4.0).signals[0], 4.0 * samples,
                               rtol=1e-15)
    plain = psyquant.load(path)
    assert plain.calibration.mode == "none" and plain.calibration.pa_per_unit == 1.0
    np.testing.assert_array_equal(plain.signals[0], samples)


def test_calibrator_recording_sets_the_level_of_the_measurement(tmp_path):
    rate = 48000
    calibrator = tone(0.1, 2.0, rate)
    # Handling noise and the switching transient in the first and last quarter
    # must not enter the factor.
    calibrator[: rate // 3] = np.random.default_rng(3).standard_normal(rate // 3) * 0.3
    calibrator[-rate // 3:] = 0.0
    write(tmp_path / "cal.wav", calibrator, rate)
    # The measurement through the same chain is 6.02 dB below the calibrator.
    write(tmp_path / "m.wav", tone(0.05, 0.5, rate, 500.0), rate)
    recording = psyquant.load(tmp_path / "m.wav", calibration_file=tmp_path / "cal.wav")
    assert recording.calibration.pa_per_unit == pytest.approx(
        2e-5 * 10 ** (94 / 20) / (0.1 / math.sqrt(2.0)), rel=1e-6)
    level = 20 * math.log10(rms(recording.signals[0]) / 2e-5)
    assert level == pytest.approx(94.0 + 20 * math.log10(0.5), abs=1e-4)
    at_114 = psyquant.load(tmp_path / "m.wav", calibration_file=tmp_path / "cal.wav",
                           calibration_level_db=114.0)
    assert at_114.calibration.pa_per_unit == pytest.approx(
        10 * recording.calibration.pa_per_unit, rel=1e-12)


def test_steady_middle_is_the_middle_half():
    samples = np.arange(10.0)
    np.testing.assert_array_equal(files.steady_middle(samples), [2.0, 3.0, 4.0, 5.0, 6.0])
    np.testing.assert_array_equal(files.steady_middle(np.array([7.0])), [7.0])


def test_an_unsteady_calibrator_warns_and_a_silent_one_fails(tmp_path):
    unsteady = tone(0.1, 1.0, 48000)
    unsteady[24000:36000] *= 0.5                  # a 6 dB dip inside the middle
    with pytest.warns(UserWarning, match="not steady"):
        files.recording_factor(unsteady)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        files.recording_factor(tone(0.1, 1.0, 48000))
    write(tmp_path / "silent.wav", np.zeros(4800), 48000)
    write(tmp_path / "m.wav", tone(0.1, 0.1, 48000), 48000)
    with pytest.raises(psyquant.SoundFileError, match="silent"):
        psyquant.load(tmp_path / "m.wav", calibration_file=tmp_path / "silent.wav")


@pytest.mark.parametrize("kwargs, error", [
    ({"full_scale_db": 100.0, "pa_per_unit": 1.0}, ValueError),
    ({"pa_per_unit": 0.0}, ValueError),
    ({"pa_per_unit": -2.0}, ValueError),
    ({"full_scale_db": math.inf}, ValueError),
    ({"full_scale_db": "loud"}, TypeError),
])
def test_bad_calibrations_are_refused(tmp_path, kwargs, error):
    path = write(tmp_path / "x.wav", tone(0.1, 0.1, 48000), 48000)
    with pytest.raises(error):
        psyquant.load(path, **kwargs)


def test_other_rates_are_resampled_to_48k_keeping_tone_and_level(tmp_path):
    rate = 44100
    path = write(tmp_path / "cd.wav", tone(0.5, 1.0, rate), rate, subtype="PCM_24")
    recording = psyquant.load(path, pa_per_unit=1.0)
    signal = recording.signals[0]
    assert recording.source_rate == rate and signal.size == 48000
    middle = signal[4800:-4800]
    assert rms(middle) == pytest.approx(0.5 / math.sqrt(2.0), rel=1e-3)
    spectrum = np.abs(np.fft.rfft(middle * np.hanning(middle.size)))
    peak_hz = np.argmax(spectrum) * 48000 / middle.size
    assert peak_hz == pytest.approx(1000.0, abs=48000 / middle.size)


def test_every_channel_is_returned(tmp_path):
    stereo = np.column_stack([tone(0.1, 0.2, 48000), tone(0.4, 0.2, 48000)])
    path = write(tmp_path / "st.flac", stereo, 48000, subtype="PCM_24")
    recording = psyquant.load(path, full_scale_db=94.0)
    assert recording.channels == len(recording) == 2
    ratio = rms(recording[1]) / rms(recording[0])
    assert ratio == pytest.approx(4.0, rel=1e-4)
    assert all(channel.flags.c_contiguous for channel in recording)


def test_unreadable_files_give_clear_errors(tmp_path):
    with pytest.raises(FileNotFoundError, match="nope.wav"):
        psyquant.load(tmp_path / "nope.wav")
    junk = tmp_path / "junk.wav"
    junk.write_bytes(b"this is not a sound file" * 10)
    with pytest.raises(psyquant.SoundFileError, match="junk.wav"):
        psyquant.load(junk)
    write(tmp_path / "m.wav", tone(0.1, 0.1, 48000), 48000)
    with pytest.raises(psyquant.SoundFileError, match="junk.wav"):
        psyquant.load(tmp_path / "m.wav", calibration_file=junk)
