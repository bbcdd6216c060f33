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
    assert "(channel 1)" in recording.calibration.description
    at_114 = psyquant.load(tmp_path / "m.wav", calibration_file=tmp_path / "cal.wav",
                           calibration_level_db=114.0)
    assert at_114.calibration.pa_per_unit == pytest.approx(
        10 * recording.calibration.pa_per_unit, rel=1e-12)


def test_steady_middle_is_the_middle_half():
    samples = np.arange(10.0)
    np.testing.assert_array_equal(files.steady_middle(samples), [2.0, 3.0, 4.0, 5.0, 6.0])
    np.testing.assert_array_equal(files.steady_middle(np.array([7.0])), [7.0])


def speech_like(seconds, rate=48000, seed=5):
    """Voiced syllables: a 120 Hz pulse train through three formants, syllable-gated."""
    from scipy.signal import lfilter

    n = int(seconds * rate)
    t = np.arange(n) / rate
    pulses = (np.mod(t * 120.0, 1.0) < 120.0 / rate).astype(float)
    voiced = np.zeros(n)
    for formant, width in ((700.0, 130.0), (1220.0, 70.0), (2600.0, 160.0)):
        r = np.exp(-np.pi * width / rate)
        theta = 2 * np.pi * formant / rate
        voiced += lfilter([1.0 - r], [1.0, -2 * r * np.cos(theta), r * r], pulses)
    gate = 0.5 * (1 + np.sin(2 * np.pi * 4.0 * t)) ** 2
    noise = np.random.default_rng(seed).standard_normal(n) * 0.002
    return 0.3 * (voiced * gate + noise) / np.max(np.abs(voiced))


@pytest.mark.parametrize("make, text", [
    # A 6 dB dip inside the middle: the calibrator was moved.
    (lambda: tone(0.1, 1.0, 48000) * np.r_[np.ones(24000), np.full(12000, 0.5),
                                           np.ones(12000)], "not a steady"),
    # Speech is neither steady nor in one band.
    (lambda: speech_like(2.0), "calibrator tone"),
    # Steady white noise: steady, but not a tone.
    (lambda: 0.1 * np.random.default_rng(2).standard_normal(48000), "one third-octave"),
])
def test_a_calibrator_that_is_not_a_steady_tone_is_refused(tmp_path, make, text):
    write(tmp_path / "cal.wav", make(), 48000)
    write(tmp_path / "m.wav", tone(0.1, 0.1, 48000), 48000)
    with pytest.raises(psyquant.SoundFileError, match=text):
        psyquant.load(tmp_path / "m.wav", calibration_file=tmp_path / "cal.wav")


def test_a_calibrator_wavering_by_less_than_1_db_is_used_with_a_warning():
    tone_samples = tone(0.1, 1.0, 48000)
    tone_samples[24000:36000] *= 10 ** (-0.7 / 20)      # 0.7 dB down in one quarter
    with pytest.warns(UserWarning, match="not quite steady: its level varies by 0.70 dB"):
        assert files.recording_factor(tone_samples) > 0


def test_a_steady_tone_with_hum_is_accepted_and_a_silent_one_fails(tmp_path):
    # A calibrator with 3 % distortion and mains hum 40 dB down is still a calibrator.
    t = np.arange(96000) / 48000
    calibrator = 0.1 * np.sin(2 * np.pi * 1000 * t) + 0.003 * np.sin(2 * np.pi * 3000 * t) \
        + 0.001 * np.sin(2 * np.pi * 50 * t)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        factor = files.recording_factor(calibrator)
    assert factor == pytest.approx(2e-5 * 10 ** (94 / 20) / (0.1 / math.sqrt(2.0)), rel=1e-3)
    write(tmp_path / "silent.wav", np.zeros(4800), 48000)
    write(tmp_path / "m.wav", tone(0.1, 0.1, 48000), 48000)
    with pytest.raises(psyquant.SoundFileError, match="silent"):
        psyquant.load(tmp_path / "m.wav", calibration_file=tmp_path / "silent.wav")


@pytest.mark.parametrize("kwargs, error, text", [
    ({"full_scale_db": 100.0, "pa_per_unit": 1.0}, ValueError, "at most one"),
    ({"pa_per_unit": 0.0}, ValueError, "finite positive"),
    ({"pa_per_unit": -2.0}, ValueError, "finite positive"),
    ({"pa_per_unit": 1e-300}, ValueError, "outside 0 to 200 dB SPL"),
    ({"pa_per_unit": 1e9}, ValueError, "outside 0 to 200 dB SPL"),
    ({"full_scale_db": math.inf}, ValueError, "finite"),
    ({"full_scale_db": 1e9}, ValueError, "a full scale of 1e\\+09 dB SPL is outside"),
    ({"full_scale_db": -1e9}, ValueError, "outside 0 to 200 dB SPL"),
    ({"full_scale_db": 201.0}, ValueError, "outside 0 to 200 dB SPL"),
    ({"full_scale_db": "loud"}, TypeError, "number"),
])
def test_bad_calibrations_are_refused_with_the_reason(tmp_path, kwargs, error, text):
    path = write(tmp_path / "x.wav", tone(0.1, 0.1, 48000), 48000)
    with pytest.raises(error, match=text):
        psyquant.load(path, **kwargs)


def test_the_ends_of_the_calibration_range_are_accepted(tmp_path):
    path = write(tmp_path / "x.wav", tone(0.1, 0.1, 48000), 48000)
    for level in (0.0, 200.0):
        assert psyquant.load(path, full_scale_db=level).calibration.pa_per_unit > 0
    assert psyquant.load(path, pa_per_unit=2e-5).calibration.pa_per_unit == 2e-5  # 0 dB


def _truncated_copy(source, target, keep_bytes):
    target.write_bytes(source.read_bytes()[:keep_bytes])
    return target


def _lying_copy(source, target, data_bytes):
    """A copy whose data chunk claims `data_bytes` bytes."""
    data = bytearray(source.read_bytes())
    where = data.index(b"data")
    data[where + 4:where + 8] = int(data_bytes).to_bytes(4, "little")
    target.write_bytes(bytes(data))
    return target


def test_truncated_and_lying_files_warn_with_both_lengths(tmp_path):
    whole = write(tmp_path / "whole.wav", tone(0.1, 5.99, 48000), 48000, subtype="PCM_16")
    assert files.announced_frames(whole) == int(round(5.99 * 48000))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert psyquant.load(whole).warnings == []
    cut = _truncated_copy(whole, tmp_path / "cut.wav", 50_000)
    with pytest.warns(psyquant.PsyquantFileWarning,
                      match=r"cut.wav: header announces 5.99 s but only 0.52 s could be read "
                            r"\(truncated file\?\)"):
        recording = psyquant.load(cut)
    assert recording.signals.shape[1] == (50_000 - 44) // 2
    assert recording.warnings and "5.99 s" in recording.warnings[0]
    liar = _lying_copy(whole, tmp_path / "liar.wav", 2_000_000_000)
    with pytest.warns(psyquant.PsyquantFileWarning, match="header announces 20833.33 s"):
        psyquant.load(liar)
    # The file analysis reports it too.
    with pytest.warns(psyquant.PsyquantFileWarning):
        result = psyquant.analyse_file(cut, metrics_to_run=("loudness",))
    assert "truncated" in result.warnings[0]


def test_a_directory_is_not_a_sound_file(tmp_path):
    with pytest.raises(psyquant.SoundFileError, match="is a directory"):
        psyquant.load(tmp_path)
    with pytest.raises(psyquant.SoundFileError, match="is a directory"):
        psyquant.analyse_file(tmp_path)


def test_blocks_of_any_size_give_the_same_samples_as_the_whole_file(tmp_path):
    rate = 44100
    stereo = np.column_stack([tone(0.3, 1.3, rate), tone(0.1, 1.3, rate, 300.0)])
    path = write(tmp_path / "s.wav", stereo, rate, subtype="FLOAT")
    whole = psyquant.load(path, pa_per_unit=2.0).signals
    for block_frames in (1, 997, 4096, 10 ** 6):
        blocks = list(psyquant.open_recording(path, pa_per_unit=2.0, block_frames=block_frames))
        np.testing.assert_array_equal(np.concatenate(blocks, axis=1), whole)
    assert whole.shape == (2, 48000 * 13 // 10)


def test_other_rates_are_resampled_to_48k_keeping_tone_and_level(tmp_path):
    # libsoxr, very high quality: a 1 kHz tone keeps its frequency and its
    # level to 0.1 %, and n samples at r Hz become round(n * 48000 / r).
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


def test_a_silent_file_is_reported_as_silent(tmp_path):
    # Digital silence reads the library's level floor, not -inf: the warning
    # must name the silence rather than a level outside the models' range.
    write(tmp_path / "silent.wav", np.zeros(48000), 48000)
    with pytest.warns(psyquant.PsyquantLevelWarning, match="the signal is silent"):
        result = psyquant.analyse_file(tmp_path / "silent.wav", full_scale_db=94.0,
                                       metrics_to_run=("loudness",))
    assert result.channels[0].levels["LZeq"] == psyquant._library.level_limits().floor_db
    assert not any("outside" in text for text in result.channels[0].warnings)
