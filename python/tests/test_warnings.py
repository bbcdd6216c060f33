"""Numbers that cannot be trusted come with a warning, the same from the package and
the command-line analyser: a DC offset, a data chunk that the channel count does not
divide, and a clipped calibrator recording (refused)."""

import json
import os
import subprocess
import warnings

import numpy as np
import pytest
import soundfile

import psyquant
from psyquant import dc_offset, files
from conftest import sine

pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")


def _cli_json(*args):
    program = os.environ.get("PSYQUANT_CLI")
    if not program:
        pytest.fail("PSYQUANT_CLI is not set (CTest sets it when the command is built)")
    run = subprocess.run([program, *map(str, args), "--json", "-q"], capture_output=True,
                         text=True, timeout=300)
    return run, (json.loads(run.stdout) if run.returncode == 0 else None)


def _quiet_analysis(path, **kwargs):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return psyquant.analyse_file(path, metrics_to_run=("loudness",), **kwargs)


@pytest.fixture(scope="module")
def offsets_file(tmp_path_factory):
    """A 60 dB tone (RMS 20 mPa) with, by channel, offsets of 83, 11, 9 and 0 % of the
    RMS that the tone and the offset then have."""
    tone = sine(1000.0, 60.0, 0.5)
    path = tmp_path_factory.mktemp("dc") / "offsets.wav"
    rms = 0.02
    # An offset d over a tone of RMS r is d / sqrt(r^2 + d^2) of the RMS.
    shares = (0.83, 0.11, 0.09, 0.0)
    offsets = [share * rms / np.sqrt(1.0 - share ** 2) for share in shares]
    soundfile.write(str(path), np.column_stack([tone + d for d in offsets]), 48000,
                    subtype="DOUBLE")
    return path


def test_a_dc_offset_above_a_tenth_of_the_rms_warns_as_the_command_does(offsets_file):
    result = _quiet_analysis(offsets_file, pa_per_unit=1.0)
    texts = [channel.warnings for channel in result.channels]
    assert [len(t) for t in texts] == [1, 1, 0, 0], texts
    assert texts[0][0].startswith("channel 1: a DC offset of 0.0298 Pa is 83 % of the "
                                  "signal's RMS (more than 10 %)")
    run, doc = _cli_json(offsets_file, "--metrics", "loudness", "--pa-per-unit", "1")
    assert run.returncode == 0, run.stderr
    assert [c["warnings"] for c in doc["sounds"][0]["channels"]] == texts


def test_the_dc_threshold_is_the_shared_fact_and_an_array_is_checked_as_given():
    assert dc_offset.LARGEST_DC_SHARE_OF_RMS == files.fact("largest_dc_share_of_rms")
    tone = sine(1000.0, 60.0, 0.5)
    with pytest.warns(psyquant.PsyquantLevelWarning, match="^a DC offset of 0.02 Pa is 71 %"):
        analysis = psyquant.analyse(tone + 0.02, metrics_to_run=("loudness",))
    assert analysis.warnings[-1].startswith("a DC offset")
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        assert psyquant.analyse(tone, metrics_to_run=("loudness",)).warnings == []


def test_an_offset_is_judged_before_resampling_on_the_samples_as_read(tmp_path):
    # At 44.1 kHz the command sums the calibrated samples before converting them.
    rate = 44100
    t = np.arange(rate // 2) / rate
    path = tmp_path / "cd.wav"
    soundfile.write(str(path), 0.1 * np.sin(2 * np.pi * 440 * t) + 0.05, rate, subtype="PCM_16")
    result = _quiet_analysis(path, full_scale_db=100.0)
    run, doc = _cli_json(path, "--metrics", "loudness", "--full-scale-db", "100")
    assert run.returncode == 0, run.stderr
    assert result.channels[0].warnings == doc["sounds"][0]["channels"][0]["warnings"]
    assert "DC offset" in result.channels[0].warnings[0]


@pytest.fixture(scope="module")
def lying_stereo(tmp_path_factory):
    """Mono samples, an odd count of them, under a header that says stereo."""
    folder = tmp_path_factory.mktemp("lying")
    mono = folder / "mono.wav"
    noise = 0.01 * np.random.default_rng(3).standard_normal(48001)
    soundfile.write(str(mono), noise, 48000, subtype="PCM_16")
    data = bytearray(mono.read_bytes())
    fmt = data.index(b"fmt ")
    data[fmt + 10:fmt + 12] = (2).to_bytes(2, "little")            # channels
    data[fmt + 16:fmt + 20] = (4 * 48000).to_bytes(4, "little")    # bytes per second
    data[fmt + 20:fmt + 22] = (4).to_bytes(2, "little")            # block size
    stereo = folder / "stereo.wav"
    stereo.write_bytes(bytes(data))
    return stereo


def test_a_data_chunk_the_channel_count_does_not_divide_warns_as_the_command_does(
        lying_stereo):
    assert files.wav_data_chunk(lying_stereo) == files.WavDataChunk(24000, 2)
    with pytest.warns(psyquant.PsyquantFileWarning,
                      match="stereo.wav: the data chunk does not divide into frames of 2 "
                            "channels: 2 bytes are left over"):
        result = psyquant.analyse_file(lying_stereo, metrics_to_run=("loudness",),
                                       pa_per_unit=1.0)
    run, doc = _cli_json(lying_stereo, "--metrics", "loudness", "--pa-per-unit", "1")
    assert run.returncode == 0, run.stderr
    assert result.warnings == [f"stereo.wav: {text}" for text in doc["sounds"][0]["warnings"]]


def test_a_file_whose_frames_fill_the_data_chunk_says_nothing(tmp_path):
    path = tmp_path / "whole.wav"
    soundfile.write(str(path), np.zeros((4801, 2)), 48000, subtype="PCM_24")
    assert files.wav_data_chunk(path) == files.WavDataChunk(4801, 0)
    assert _quiet_analysis(path).warnings == []


@pytest.fixture(scope="module")
def clipped_calibrator(tmp_path_factory):
    """A calibrator tone recorded 6 dB too hot for 16 bits: its peaks are cut."""
    folder = tmp_path_factory.mktemp("clipped")
    hot = np.clip(sine(1000.0, 94.0, 2.0) * (2.0 / 1.417), -1.0, 32767 / 32768)
    path = folder / "clipped.wav"
    soundfile.write(str(path), hot, 48000, subtype="PCM_16")
    measured = folder / "tone.wav"
    soundfile.write(str(measured), 0.1 * sine(1000.0, 94.0, 0.5), 48000, subtype="FLOAT")
    return path, measured


def test_a_clipped_calibrator_recording_is_refused_as_the_command_refuses_it(
        clipped_calibrator):
    calibrator, measured = clipped_calibrator
    with pytest.raises(psyquant.SoundFileError) as refusal:
        psyquant.load(measured, calibration_file=calibrator)
    program = os.environ["PSYQUANT_CLI"]
    run = subprocess.run([program, str(measured), "--calibration-file", str(calibrator), "-q"],
                         capture_output=True, text=True, timeout=300)
    assert run.returncode != 0
    reason = run.stderr.split("calibration failed: ", 1)[1].strip()
    assert reason.startswith("the calibrator recording is clipped: ")
    assert str(refusal.value).endswith(reason)


@pytest.mark.parametrize("bits, peak, clipped", [
    (16, 32767 / 32768, True),       # the largest positive code
    (16, -1.0, True),
    (16, -32767 / 32768, True),      # one code above -1: a symmetric writer's negative peak
    (16, 32765 / 32768, False),      # two codes below the largest
    (24, 1.0 - 2.0 ** -23, True),
    (24, 1.0 - 3 * 2.0 ** -23, False),
    (0, 1.0, False),                 # floating point has no full scale to reach
])
def test_full_scale_is_counted_from_half_a_code_below_the_largest_code(bits, peak, clipped):
    samples = np.array([0.0, 0.5, peak, -0.25])
    assert files.full_scale_samples(samples, bits) == int(clipped)


def test_the_batch_table_carries_the_warnings(offsets_file, lying_stereo):
    table = psyquant.batch([offsets_file, lying_stereo], n_workers=2, pa_per_unit=1.0,
                           progress=False)
    assert list(table["channel"]) == [1, 2, 3, 4, 1, 2]
    assert "DC offset" in table.iloc[0]["warnings"] and "DC offset" in table.iloc[1]["warnings"]
    assert "DC offset" not in table.iloc[2]["warnings"]
    assert all("does not divide" in text for text in table.iloc[4:]["warnings"])


def _stdin_json(path, *args):
    program = os.environ["PSYQUANT_CLI"]
    with open(path, "rb") as stream:
        run = subprocess.run([program, "-", *args, "--json", "-q"], stdin=stream,
                             capture_output=True, timeout=300)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)


def test_a_sound_file_read_as_raw_samples_warns_and_decodes_as_the_command_does(tmp_path):
    # A mono WAV file of an odd number of 16-bit samples, read as raw stereo:
    # its header becomes samples and its last two bytes are half a frame.
    path = tmp_path / "take.wav"
    soundfile.write(str(path), 0.1 * sine(1000.0, 0.0, 24001 / 48000) / 2e-5, 48000,
                    subtype="PCM_16")
    raw = psyquant.RawFormat("s16", 48000, 2)
    with pytest.warns(psyquant.PsyquantFileWarning, match="starts with a RIFF header"):
        result = psyquant.analyse_file(path, raw=raw, metrics_to_run=("loudness",),
                                       pa_per_unit=1.0)
    doc = _stdin_json(path, "--format", "s16", "--rate", "48000", "--channels", "2",
                      "--metrics", "loudness", "--pa-per-unit", "1")
    command = doc["sounds"][0]["warnings"]
    assert len(result.warnings) == len(command) == 2
    header, end = result.warnings
    assert header == "take.wav: " + command[0].replace(
        "(leave out --format, --rate and --channels", "(leave out raw=")
    assert end == "take.wav: " + command[1].replace("standard input", "the raw input")
    for analysis, channel in zip(result.channels, doc["sounds"][0]["channels"]):
        for name, value in analysis.levels.items():
            assert value == channel["levels"][name.lower() + "_db"], name
        assert analysis.loudness.loudness == channel["metrics"]["loudness"]["stationary_sone"]


def test_raw_samples_without_a_header_say_nothing_and_bad_formats_are_refused(tmp_path):
    path = tmp_path / "take.raw"
    (0.1 * sine(1000.0, 94.0, 0.1)).astype("<f4").tofile(path)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        recording = psyquant.load(path, raw=psyquant.RawFormat("f32", 48000, 1))
    assert recording.signals.shape == (1, 4800) and recording.warnings == []
    for encoding, rate, channels in (("u8", 48000, 1), ("s16", 0, 1), ("s16", 48000, 1.5)):
        with pytest.raises(ValueError, match="raw"):
            psyquant.RawFormat(encoding, rate, channels)


def test_a_quiet_worker_thread_silences_itself_and_leaves_the_filters_alone():
    import threading

    from psyquant import _warnings

    filters = list(warnings.filters)
    inside, outside = threading.Event(), threading.Event()

    def worker():
        with _warnings.quiet():
            inside.set()
            outside.wait(10)
            _warnings.warn(psyquant.PsyquantLevelWarning("from the quiet thread"))

    thread = threading.Thread(target=worker)
    with pytest.warns(psyquant.PsyquantLevelWarning) as caught:
        thread.start()
        inside.wait(10)
        _warnings.warn(psyquant.PsyquantLevelWarning("from the main thread"))
        outside.set()
        thread.join(10)
    assert [str(w.message) for w in caught] == ["from the main thread"]
    assert warnings.filters == filters


def test_a_batch_on_worker_threads_leaves_the_warning_filters_as_they_were(offsets_file):
    filters = list(warnings.filters)
    psyquant.batch([offsets_file] * 4, n_workers=4, pa_per_unit=1.0, split_s=0.1,
                   progress=False)
    assert warnings.filters == filters
    # The calling thread still warns.
    with pytest.warns(psyquant.PsyquantLevelWarning, match="DC offset"):
        psyquant.analyse(sine(1000.0, 60.0, 0.5) + 0.02, metrics_to_run=("loudness",))
