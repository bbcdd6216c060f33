"""Each binding against the C library called from C, and physical checks."""

import concurrent.futures
import dataclasses

import numpy as np
import pytest

import psyquant
from psyquant import summary
from conftest import am_tone, reference, require_exports, requires, sine, white_noise

SIGNALS = ["sine_1k_60dB", "am_1k_70Hz_70dB", "noise_65dB"]
FIELDS = ["free", "diffuse"]


def _ecma_planes(result):
    return np.concatenate([getattr(result, plane).ravel()
                           for plane in psyquant.TonalityECMA.PLANES])


# Each signal binding by the metric_dump name of the same call from C: the
# export it needs, whether it takes a sound field, and its results laid out
# as metric_dump writes them.
C_CALLS = {
    "stationary": (psyquant.loudness_stationary, "pq_loudness_stationary", True,
                   lambda result: np.concatenate([[result.loudness], result.specific])),
    "time": (psyquant.loudness_time_varying, "pq_loudness_time", True,
             lambda result: np.concatenate([result.loudness, result.specific.ravel()])),
    "dw": (psyquant.roughness_dw, "pq_roughness_dw", False, lambda result: result.roughness),
    "aures": (psyquant.tonality_aures, "pq_tonality_aures", True,
              lambda result: result.tonality),
    "ecma_tonal": (psyquant.tonality_ecma, "pq_ecma_tonal_analysis", True, _ecma_planes),
    "ecma_roughness": (psyquant.roughness_ecma, "pq_roughness_ecma", True,
                       lambda result: result.specific.ravel()),
}


def _run(metric, signal, field="free"):
    binding, export, takes_field, _ = C_CALLS[metric]
    require_exports(export)
    return binding(signal, field) if takes_field else binding(signal)


@pytest.mark.parametrize("metric, field", [
    (metric, field) for metric, (_, _, takes_field, _) in C_CALLS.items()
    for field in (FIELDS if takes_field else FIELDS[:1])])
@pytest.mark.parametrize("name", SIGNALS)
def test_each_binding_gives_the_results_of_the_c_call(short_signals, metric, field, name,
                                                      tmp_path):
    signal = short_signals[name]
    result = _run(metric, signal, field)
    expected = reference(metric, signal, int(field == "diffuse"), tmp_path)
    np.testing.assert_array_equal(C_CALLS[metric][3](result), expected)
    if hasattr(result, "sound_field"):
        assert result.sound_field == field


# The frames of each framed binding on the time axis of the module's
# docstring: the frame count of n samples, the time of frame 0 and the hop,
# in s.
FRAME_GRIDS = {
    "time": (lambda n: (n - 1) // 96 + 1, 0.0, 0.002),
    "dw": (lambda n: (n - 9600) // 4800 + 1, 0.1, 0.1),
    "aures": (lambda n: (n - 12000) // 6000 + 1, 0.125, 0.125),
    "ecma_tonal": (lambda n: (n + 255) // 256 + 1, 0.0, 256 / 48000),
    "ecma_roughness": (lambda n: n // 960 + 1, 0.0, 0.02),
}


@pytest.mark.parametrize("metric", FRAME_GRIDS)
def test_frames_lie_on_the_time_axis_of_their_metric(short_signals, metric):
    signal = short_signals["noise_65dB"]
    frame_count, first_s, hop_s = FRAME_GRIDS[metric]
    time = _run(metric, signal).time
    assert time.shape == (frame_count(signal.size),)
    np.testing.assert_allclose(time, first_s + hop_s * np.arange(time.size), rtol=0, atol=1e-12)


@requires("pq_loudness_stationary", "pq_loudness_level_phon")
def test_stationary_loudness_carries_its_level_and_axis(short_signals):
    result = psyquant.loudness_stationary(short_signals["noise_65dB"])
    assert result.loudness_level == summary.loudness_level_phon(result.loudness)
    assert result.specific.shape == result.bark.shape == (240,)


@requires("pq_loudness_from_levels")
def test_loudness_from_levels_matches_c(tmp_path):
    levels = np.linspace(30.0, 70.0, 28)
    result = psyquant.loudness_from_levels(levels, "diffuse")
    expected = reference("levels", levels, 1, tmp_path)
    assert result.loudness == expected[0]
    np.testing.assert_array_equal(result.specific, expected[1:])


@requires("pq_loudness_time")
@pytest.mark.parametrize("name", SIGNALS)
def test_time_varying_loudness_percentiles(short_signals, name):
    result = psyquant.loudness_time_varying(short_signals[name])
    assert result.n_max == np.max(result.loudness)
    assert result.n5 == np.percentile(result.loudness, 95)
    assert result.n10 == np.percentile(result.loudness, 90)
    assert result.n_max >= result.n5 >= result.n10


@requires("pq_sharpness_din")
def test_sharpness_of_patterns_matches_c(tmp_path):
    bark = psyquant.bark_axis()
    patterns = np.stack([np.exp(-0.5 * ((bark - centre) / 1.5) ** 2) for centre in (5, 12, 20)])
    values = psyquant.sharpness_din(patterns)
    for pattern, value in zip(patterns, values):
        assert value == reference("sharpness", pattern, 0, tmp_path)[0]
    # A pattern higher on the Bark axis is sharper; scaling a pattern does not
    # change its sharpness (a normalised first moment).
    assert values[0] < values[1] < values[2]
    assert psyquant.sharpness_din(3.0 * patterns[1]) == pytest.approx(values[1], rel=1e-12)
    assert psyquant.sharpness_din(np.zeros(240)) == 0.0


@requires("pq_loudness_stationary", "pq_loudness_time", "pq_sharpness_din")
def test_sharpness_of_a_signal_combines_both_loudness_results(short_signals):
    signal = short_signals["noise_65dB"]
    result = psyquant.sharpness(signal)
    stationary = psyquant.loudness_stationary(signal)
    varying = psyquant.loudness_time_varying(signal)
    assert result.stationary == psyquant.sharpness_din(stationary.specific)
    np.testing.assert_array_equal(result.sharpness, psyquant.sharpness_din(varying.specific))
    assert result.mean == pytest.approx(np.mean(result.sharpness), rel=1e-12)
    # White noise is sharper than a 1 kHz tone.
    assert result.stationary > psyquant.sharpness(short_signals["sine_1k_60dB"]).stationary


@pytest.mark.parametrize("metric, series", [("dw", "roughness"), ("aures", "tonality")])
@pytest.mark.parametrize("name", SIGNALS)
def test_mean_and_max_of_the_frame_series(short_signals, metric, series, name):
    result = _run(metric, short_signals[name])
    values = getattr(result, series)
    assert result.mean == pytest.approx(np.mean(values), rel=1e-12)
    assert result.max == np.max(values)


@requires("pq_ecma_tonal_analysis")
@pytest.mark.parametrize("name", SIGNALS)
def test_tonality_ecma_single_values_come_from_its_planes(short_signals, name):
    result = psyquant.tonality_ecma(short_signals[name])
    frames = result.time.size
    # Time-dependent tonality: the largest specific tonality of each frame,
    # with the tonal frequency of that band.
    band = np.argmax(result.specific_tonality, axis=1)
    np.testing.assert_array_equal(result.tonality, result.specific_tonality.max(axis=1))
    np.testing.assert_array_equal(result.tonality_frequency,
                                  result.tonal_frequency[np.arange(frames), band])
    settled = result.tonality[np.arange(frames) * 256 >= 14400]
    chosen = settled[settled > 0.02]
    expected = chosen.mean() if chosen.size else 0.0
    assert result.representative == pytest.approx(expected, rel=1e-12, abs=0)


@requires("pq_ecma_tonal_analysis")
def test_tonality_ecma_finds_the_tone_frequency(short_signals):
    result = psyquant.tonality_ecma(short_signals["sine_1k_60dB"])
    late = result.time >= 0.3
    assert np.all(np.abs(result.tonality_frequency[late] - 1000.0) < 30.0)
    assert result.representative > 0.02
    # The tone's band holds the largest specific tonality.
    band = np.argmin(np.abs(result.band_centres_hz - 1000.0))
    assert abs(int(np.argmax(result.specific_tonality[-1])) - band) <= 1


@requires("pq_roughness_ecma")
@pytest.mark.parametrize("name", SIGNALS)
def test_roughness_ecma_single_values_come_from_its_specific_roughness(short_signals, name):
    result = psyquant.roughness_ecma(short_signals[name])
    np.testing.assert_allclose(result.roughness, 0.5 * result.specific.sum(axis=1),
                               rtol=1e-12, atol=0)
    assert result.representative == pytest.approx(
        np.percentile(result.roughness[15:], 90), rel=1e-12)


@requires("pq_roughness_ecma")
def test_a_modulated_tone_is_rougher_than_a_steady_one(short_signals):
    rough = psyquant.roughness_ecma(short_signals["am_1k_70Hz_70dB"]).representative
    steady = psyquant.roughness_ecma(sine(1000.0, 70.0, 0.5)).representative
    assert rough > 2.0 * steady


@requires("pq_loudness_stationary")
def test_loudness_of_the_reference_tone_and_a_level_step():
    # 1 kHz at 40 dB in a free field: 1 sone and 40 phon by definition.
    reference_tone = psyquant.loudness_stationary(sine(1000.0, 40.0, 0.5))
    assert reference_tone.loudness == pytest.approx(1.0, abs=0.05)
    assert reference_tone.loudness_level == pytest.approx(40.0, abs=1.0)
    # Above 40 phon every 10 dB roughly doubles the loudness.
    louder = psyquant.loudness_stationary(sine(1000.0, 60.0, 0.5))
    assert louder.loudness / reference_tone.loudness == pytest.approx(4.0, rel=0.15)
    assert louder.loudness_level == pytest.approx(60.0, abs=1.5)


def test_ecma_band_centres_follow_the_band_rule():
    centres = psyquant.ecma_band_centres_hz()
    assert centres.shape == (53,)
    assert centres[0] == pytest.approx(41.00914871505695, rel=1e-15)
    assert centres[10] == pytest.approx(512.4833288269105, rel=1e-15)
    assert centres[52] == pytest.approx(18427.69883261062, rel=1e-15)
    np.testing.assert_allclose(psyquant.metrics.ecma_bark_of_frequency(centres),
                               psyquant.ecma_bark_axis(), rtol=1e-12)


@requires("pq_loudness_time", "pq_roughness_dw", "pq_tonality_aures")
def test_threads_give_the_same_results_as_one_after_another():
    signals = [am_tone(500.0 + 250.0 * k, 40.0 + 10.0 * k, 60.0, 0.4) for k in range(4)]
    sequential = [psyquant.roughness_dw(s).roughness for s in signals]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        parallel = list(pool.map(lambda s: psyquant.roughness_dw(s).roughness, signals * 2))
    for expected, got in zip(sequential * 2, parallel):
        np.testing.assert_array_equal(expected, got)


@requires("pq_loudness_stationary")
def test_results_carry_units_for_their_arrays():
    result = psyquant.loudness_stationary(white_noise(50.0, 0.1))
    assert result.units["loudness"] == "sone"
    assert result.units["specific"] == "sone/Bark"
    for cls in (psyquant.TimeVaryingLoudness, psyquant.Sharpness, psyquant.RoughnessDW,
                psyquant.TonalityAures, psyquant.TonalityECMA, psyquant.RoughnessECMA):
        fields = {f.name for f in dataclasses.fields(cls)} - {"sound_field"}
        assert fields <= set(cls.units), (cls.__name__, fields - set(cls.units))
