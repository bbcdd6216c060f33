"""ECMA-418-2 loudness per channel and the binaural values of two ears."""

import math

import numpy as np
import pytest
import soundfile

import psyquant
from psyquant import ecma_loudness, summary
from conftest import am_tone, sine, white_noise

LEFT = am_tone(1000.0, 70.0, 60.0, 0.6)
RIGHT = sine(1000.0, 50.0, 0.6) + white_noise(35.0, 0.6, seed=2)


def test_the_calibration_tone_is_one_sone_hms():
    result = psyquant.analyse(sine(1000.0, 40.0, 0.6), metrics_to_run=("tonality_ecma",))
    assert result.loudness_ecma.mean == pytest.approx(1.0, rel=0.01)
    assert result.summary()["loudness_ecma_mean_sone_hms"] == result.loudness_ecma.mean


def test_loudness_is_half_the_band_sum_of_the_combined_specific_loudness():
    tonality = psyquant.tonality_ecma(LEFT)
    series = summary.ecma_frame_loudness(tonality.specific_loudness)
    # The library's sum, in band order, is the ordered sum numpy's cumsum makes.
    expected = 0.5 * np.cumsum(tonality.specific_loudness, axis=1)[:, -1]
    np.testing.assert_array_equal(series, expected)
    values = summary.ecma_loudness_values(series)
    settled = series[57:]
    assert values["max"] == settled.max()
    assert values["max_frame"] == 57 + int(np.argmax(settled))
    assert values["n5"] == summary.exceeded_loudness(settled, 5.0)
    assert summary.ecma_loudness_values(series[:57]) is None


def test_equal_ears_give_the_one_ear_values_bit_for_bit():
    both = psyquant.analyse(np.stack([LEFT, LEFT]), binaural=True,
                            metrics_to_run=("tonality_ecma", "roughness_ecma"))
    np.testing.assert_array_equal(both.binaural.loudness_ecma.loudness,
                                  both.left.loudness_ecma.loudness)
    np.testing.assert_array_equal(both.binaural.roughness, both.left.roughness_ecma.roughness)
    assert both.binaural.roughness_representative == both.left.roughness_ecma.representative


def test_one_silent_ear_and_swapped_ears():
    specific = psyquant.tonality_ecma(LEFT).specific_loudness
    silent = summary.ecma_binaural_specific(specific, np.zeros_like(specific))
    np.testing.assert_allclose(silent, specific / math.sqrt(2.0), rtol=4e-16, atol=0)
    other = psyquant.tonality_ecma(RIGHT).specific_loudness
    np.testing.assert_array_equal(summary.ecma_binaural_specific(specific, other),
                                  summary.ecma_binaural_specific(other, specific))


def test_binaural_stream_gives_the_one_shot_values():
    whole = psyquant.analyse(np.stack([LEFT, RIGHT]), binaural=True,
                             metrics_to_run=("tonality_ecma", "roughness_ecma"))
    loudness, roughness = [], []
    with psyquant.streaming.BinauralECMAAnalyser() as analyser:
        for start in range(0, LEFT.size, 4999):
            frames = analyser.feed(LEFT[start:start + 4999], RIGHT[start:start + 4999])
            loudness.append(frames.loudness)
            roughness.append(frames.roughness)
        frames = analyser.finish()
        loudness.append(frames.loudness)
        roughness.append(frames.roughness)
        values = analyser.result()
    np.testing.assert_array_equal(np.concatenate(loudness), whole.binaural.loudness_ecma.loudness)
    np.testing.assert_array_equal(np.concatenate(roughness), whole.binaural.roughness)
    assert values.summary() == whole.binaural.summary()
    # Tonality stays per ear.
    summary_values = whole.summary()
    assert summary_values["left_tonality_ecma_tu_hms"] == whole.left.tonality_ecma.representative
    assert summary_values["right_tonality_ecma_tu_hms"] == whole.right.tonality_ecma.representative


def test_a_file_of_two_ears_and_refusals(tmp_path):
    path = tmp_path / "hats.wav"
    soundfile.write(path, np.stack([LEFT, RIGHT], axis=1), 48000, subtype="DOUBLE")
    result = psyquant.analyse_file(path, binaural=True)
    direct = psyquant.analyse(np.stack([LEFT, RIGHT]), binaural=True)
    assert result.binaural.summary() == direct.binaural.summary()
    mono = tmp_path / "mono.wav"
    soundfile.write(mono, LEFT, 48000, subtype="DOUBLE")
    with pytest.raises(ValueError, match="has 1 channel"):
        psyquant.analyse_file(mono, binaural=True)
    with pytest.raises(ValueError, match="got 1 channel"):
        psyquant.analyse(LEFT, binaural=True)
    with pytest.raises(ValueError, match="got 3 channel"):
        psyquant.analyse(np.stack([LEFT, LEFT, LEFT]), binaural=True)


def test_reports_draw_the_ecma_loudness_and_the_binaural_page(tmp_path):
    pytest.importorskip("matplotlib")
    from psyquant import report

    path = tmp_path / "hats.wav"
    soundfile.write(path, np.stack([LEFT, RIGHT], axis=1), 48000, subtype="DOUBLE")
    page = tmp_path / "page.png"
    analysis = report.render_report(path, page)
    assert page.stat().st_size > 0 and analysis.loudness_ecma is not None
    binaural_page = tmp_path / "binaural.png"
    result = report.render_binaural_report(path, binaural_page)
    assert binaural_page.stat().st_size > 0 and result.binaural is not None
