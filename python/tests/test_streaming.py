"""Analysers fed in chunks, file analysis in blocks, levels and their warnings."""

import math
import warnings

import numpy as np
import pytest
import soundfile

import psyquant
from psyquant import streaming
from conftest import am_tone, rms_pa, sine, white_noise

RNG = np.random.default_rng(11)
SIGNAL = am_tone(1000.0, 70.0, 70.0, 0.5) + white_noise(55.0, 0.5, seed=4)


def _one_shot_frames(name, signal):
    if name == "loudness_time":
        result = psyquant.loudness_time_varying(signal)
        return result.loudness, result.specific
    if name == "roughness_dw":
        return (psyquant.roughness_dw(signal).roughness,)
    if name == "tonality_aures":
        return (psyquant.tonality_aures(signal).tonality,)
    if name == "tonality_ecma":
        result = psyquant.tonality_ecma(signal)
        planes = np.stack([getattr(result, p) for p in psyquant.TonalityECMA.PLANES])
        return (planes.transpose(1, 0, 2),)
    return (psyquant.roughness_ecma(signal).specific,)


def _chunkings(size):
    yield "whole", [size]
    yield "4096", [4096] * (size // 4096 + 1)
    yield "primes", [997, 7919, 1] * (size // 8917 + 1)
    cuts = RNG.integers(1, 6000, size=size // 500)
    yield "random", list(cuts)


@pytest.mark.parametrize("name", ["loudness_time", "roughness_dw", "tonality_aures",
                                  "tonality_ecma", "roughness_ecma"])
def test_frames_fed_in_any_chunks_are_the_one_shot_frames(name):
    expected = _one_shot_frames(name, SIGNAL)
    analyser = streaming.ANALYSERS[name](threads=2)
    for label, sizes in _chunkings(SIGNAL.size):
        analyser.reset()
        pieces, start = [], 0
        for size in sizes:
            pieces.append(analyser.feed(SIGNAL[start:start + size]))
            start += size
            if start >= SIGNAL.size:
                break
        pieces.append(analyser.finish())
        for index, want in enumerate(expected):
            got = np.concatenate([p[index] if isinstance(p, tuple) else p for p in pieces])
            np.testing.assert_array_equal(got, want, err_msg=f"{name}, chunks {label}")
        assert analyser.frames_delivered == len(expected[0])
    analyser.close()


def test_stationary_analyser_gives_the_one_shot_loudness():
    analyser = streaming.LoudnessStationaryAnalyser("diffuse")
    for start in range(0, SIGNAL.size, 5000):
        assert analyser.feed(SIGNAL[start:start + 5000]) is None
    result = analyser.finish()
    expected = psyquant.loudness_stationary(SIGNAL, "diffuse")
    assert result.loudness == expected.loudness
    np.testing.assert_array_equal(result.specific, expected.specific)


def test_an_analyser_refuses_after_finish_and_after_a_failure_until_reset():
    analyser = streaming.RoughnessDWAnalyser()
    analyser.feed(SIGNAL)
    analyser.finish()
    with pytest.raises(psyquant.PsyquantError, match="finished already") as caught:
        analyser.feed(SIGNAL[:10])
    assert caught.value.status == psyquant.status.INVALID_ARGUMENT
    analyser.reset()
    analyser.feed(SIGNAL[:20000])
    broken = SIGNAL[:1000].copy()
    broken[500] = np.nan
    for _ in range(2):  # the failure sticks
        with pytest.raises(psyquant.PsyquantError) as caught:
            analyser.feed(broken) if _ == 0 else analyser.finish()
        assert caught.value.status == psyquant.status.NON_FINITE_INPUT
    analyser.reset()
    frames = np.concatenate([analyser.feed(SIGNAL), analyser.finish()])
    np.testing.assert_array_equal(frames, psyquant.roughness_dw(SIGNAL).roughness)


def test_a_recording_too_short_for_a_metric_fails_at_finish_with_the_reason():
    analyser = streaming.TonalityECMAAnalyser()
    analyser.feed(np.zeros(1000))
    with pytest.raises(psyquant.PsyquantError) as caught:
        analyser.finish()
    assert caught.value.status == psyquant.status.INPUT_TOO_SHORT
    assert "0.304 s" in caught.value.reason


@pytest.mark.parametrize("threads, error", [(-1, ValueError), (1.5, TypeError),
                                            (True, TypeError)])
def test_bad_thread_counts_are_refused(threads, error):
    with pytest.raises(error):
        streaming.LoudnessTimeAnalyser(threads=threads)


def test_levels_of_a_calibration_tone_and_their_range_warnings():
    # A 94 dB SPL sine: LZeq 94 dB, LZpeak 3.01 dB above it.
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        analysis = psyquant.analyse(sine(1000.0, 94.0, 0.5), metrics_to_run=("loudness",))
    assert analysis.levels["LZeq"] == pytest.approx(94.0, abs=1e-3)
    assert analysis.levels["LZpeak"] == pytest.approx(94.0 + 10 * math.log10(2), abs=1e-3)
    assert analysis.warnings == []
    assert analysis.summary()["lzeq_db"] == analysis.levels["LZeq"]
    # 135 dB pink-ish noise and raw int16 taken as pascals are far outside.
    for signal, level in ((white_noise(135.0, 0.3), 135.0),
                          (np.round(sine(1000.0, 0.0, 0.3) / rms_pa(0.0) * 8000), 172.0)):  # int16 codes
        with pytest.warns(psyquant.PsyquantLevelWarning,
                          match=r"LZeq 1\d\d\.\d dB SPL lies outside 0 to 120 dB SPL, where the "
                                r"loudness, roughness and tonality models hold"):
            analysis = psyquant.analyse(signal, metrics_to_run=("roughness_dw",))
        assert analysis.levels["LZeq"] == pytest.approx(level, abs=0.1)
        assert any("LZpeak" in text for text in analysis.warnings)
    with pytest.warns(psyquant.PsyquantLevelWarning, match="outside 0 to 120"):
        psyquant.analyse(white_noise(-10.0, 0.3), metrics_to_run=("loudness",))


def test_chosen_percentiles_are_exceeded_for_that_share_of_the_time():
    analysis = psyquant.analyse(SIGNAL, percentiles=(1, 5, 10, 50, 90))
    values = analysis.summary()
    loudness = analysis.loudness_time.loudness
    assert values["n5_sone"] == analysis.loudness_time.n5
    assert values["n50_sone"] == np.percentile(loudness, 50)
    assert values["n1_sone"] >= values["n5_sone"] >= values["n90_sone"]
    frame_roughness = analysis.roughness_ecma.roughness
    assert values["roughness_ecma90_asper"] == np.percentile(frame_roughness, 10)
    assert values["s10_acum"] == np.percentile(analysis.sharpness.sharpness, 90)
    with pytest.raises(ValueError, match="between 0 and 100"):
        psyquant.analyse(SIGNAL, percentiles=(101,))


def test_a_file_analysed_in_blocks_equals_the_analysis_of_the_loaded_signal(tmp_path):
    path = tmp_path / "st.wav"
    stereo = np.column_stack([SIGNAL, 0.5 * SIGNAL[::-1]]) / 2.0
    soundfile.write(str(path), stereo, 48000, subtype="DOUBLE")
    result = psyquant.analyse_file(path, pa_per_unit=2.0, map_columns=None)
    loaded = psyquant.load(path, pa_per_unit=2.0)
    assert [a.channel for a in result.channels] == [1, 2] and result.map_steps == {}
    for analysis, signal in zip(result.channels, loaded):
        whole = psyquant.analyse(signal)
        assert analysis.summary() == pytest.approx(whole.summary(), rel=1e-12, nan_ok=True)
        np.testing.assert_array_equal(analysis.loudness_time.specific,
                                      whole.loudness_time.specific)
        np.testing.assert_array_equal(analysis.tonality_ecma.specific_tonality,
                                      whole.tonality_ecma.specific_tonality)
    # Decimated maps for drawing: means over consecutive frames, fewer columns.
    small = psyquant.analyse_file(path, pa_per_unit=2.0, channels=[2], map_columns=50)
    varying = small.channels[0].loudness_time
    step = small.map_steps["loudness_time"]
    assert varying.map_step == step > 1 and varying.specific.shape[0] <= 50
    np.testing.assert_allclose(varying.specific[1],
                               result.channels[1].loudness_time.specific[step:2 * step].mean(0))
    assert varying.loudness.size == result.channels[1].loudness_time.loudness.size
    assert small.channels[0].summary() == pytest.approx(result.channels[1].summary(), rel=1e-12,
                                                        nan_ok=True)
    with pytest.raises(ValueError, match="channel 3 does not exist"):
        psyquant.analyse_file(path, channels=[3])


def test_the_six_levels_of_a_file_analysis_are_the_library_levels_of_the_whole_signal():
    tone = sine(1000.0, 94.0, 0.5)
    analysis = psyquant.analyse(tone, metrics_to_run=("loudness",))
    whole = psyquant.levels.sound_levels(tone)
    assert analysis.levels == whole
    assert set(whole) == {"LZeq", "LAeq", "LCeq", "LAFmax", "LASmax", "LZpeak"}
    # At 1 kHz the A and C weightings are 0 dB; F reaches the steady level.
    for name in ("LAeq", "LCeq", "LAFmax"):
        assert whole[name] == pytest.approx(94.0, abs=0.1), name
    # At 100 Hz, A weighting is -19.1 dB.
    low = psyquant.levels.sound_levels(sine(100.0, 80.0, 1.0))
    assert low["LAeq"] == pytest.approx(80.0 - 19.1, abs=0.3)
    values = analysis.summary()
    assert values["laeq_db"] == whole["LAeq"] and values["lasmax_db"] == whole["LASmax"]


def test_analyser_threads_never_change_a_result():
    plain = psyquant.analyse(SIGNAL, percentiles=(50,)).summary()
    for threads in (1, 3):
        assert psyquant.analyse(SIGNAL, threads=threads, percentiles=(50,)).summary() == plain


@pytest.mark.parametrize("threads, parallel, pool, helpers", [
    (0, True, 6, {}),                           # one core per analyser, no threads of their own
    (0, False, 0, {}),
    (4, True, 4, {}),                           # fewer cores than analysers: a smaller pool
    (6, True, 6, {}),
    (9, True, 6, {"tonality_ecma": 3}),         # the cores left over to the costliest
    (6, False, 0, dict.fromkeys(streaming.ANALYSERS, 5)),  # one after the other, all cores each
])
def test_threads_are_the_cores_of_the_whole_analysis(threads, parallel, pool, helpers):
    plan = psyquant.analysis.thread_plan(threads, psyquant.analysis.METRICS, parallel)
    assert plan.pool == pool
    assert plan.helpers == dict(dict.fromkeys(streaming.ANALYSERS, 0), **helpers)
    side_by_side = max(plan.pool, 1) + (sum(plan.helpers.values()) if parallel
                                         else max(plan.helpers.values()))
    assert side_by_side <= max(threads, plan.pool, 1)


def test_a_file_analysis_starts_no_more_threads_than_it_is_given(tmp_path):
    import os

    import soundfile

    path = tmp_path / "mono.wav"
    soundfile.write(str(path), SIGNAL, 48000, subtype="DOUBLE")
    before = len(os.listdir("/proc/self/task"))
    started = []
    for threads in (3, 8):
        psyquant.analyse_file(path, threads=threads, progress=lambda _: started.append(
            (threads, len(os.listdir("/proc/self/task")) - before)))
    # The calling thread waits while the pool and the analysers' workers run.
    assert max(n for t, n in started if t == 3) <= 3
    assert max(n for t, n in started if t == 8) <= 8
