"""The single-value rules on constructed series.

The command-line analyser follows the same rules, and its tests use the same
cases; a change here should be a change there.
"""

import math

import numpy as np
import pytest

from psyquant import summary


@pytest.mark.parametrize("sone, phon", [
    (1.0, 40.0),
    (2.0, 40.0 + 33.22 * math.log10(2.0)),     # about 50 phon
    (16.0, 40.0 + 33.22 * math.log10(16.0)),   # about 80 phon
    (0.5, 40.0 * 0.5005 ** 0.35),
    (0.0, 40.0 * 0.0005 ** 0.35),
])
def test_loudness_level(sone, phon):
    assert summary.loudness_level_phon(sone) == pytest.approx(phon, rel=1e-15)


def test_loudness_level_is_nearly_continuous_at_one_sone():
    below = summary.loudness_level_phon(np.nextafter(1.0, 0.0))
    assert abs(below - 40.0) < 0.01


def test_percentiles_interpolate_linearly_between_ranks():
    # The sorted values 0, 10, ..., 100 read at p / 100 * (n - 1).
    series = np.arange(0.0, 101.0, 10.0)[::-1]
    assert summary.percentile(series, 95) == pytest.approx(95.0)
    assert summary.percentile(series, 90) == pytest.approx(90.0)
    assert summary.percentile([1.0, 2.0, 3.0, 4.0], 90) == pytest.approx(3.7)
    assert summary.percentile([5.0], 90) == 5.0
    assert math.isnan(summary.percentile([], 90))
    # N5 and N10 are the loudness exceeded 5 % and 10 % of the time.
    loudness = np.linspace(0.0, 20.0, 1001)
    assert summary.exceeded_loudness(loudness, 5) == pytest.approx(19.0)
    assert summary.exceeded_loudness(loudness, 10) == pytest.approx(18.0)


def test_ecma_tonality_representative_uses_settled_frames_above_the_floor():
    frames = 100
    tonality = np.full(frames, 0.5)
    tonality[:57] = 10.0      # frames 0 to 56 start before 0.3 s (sample 256 f): left out
    tonality[60:70] = 0.02                    # at the floor: not counted
    tonality[70:80] = 0.0
    expected = 0.5
    assert summary.ecma_tonality_representative(tonality) == pytest.approx(expected)
    tonality[57] = 1.5                        # frame 57 (0.304 s) counts
    assert summary.ecma_tonality_representative(tonality) == pytest.approx(
        (1.5 + 0.5 * 22) / 23)
    assert summary.ecma_tonality_representative(np.full(frames, 0.01)) == 0.0


def test_ecma_roughness_representative_is_the_90th_percentile_from_0_3_s():
    frames = 40
    roughness = np.zeros(frames)
    roughness[:15] = 99.0     # frames 0 to 14 start before 0.3 s (sample 960 s)
    roughness[15:] = np.arange(frames - 15, dtype=float)    # 0 .. 24
    assert summary.ecma_roughness_representative(roughness) == pytest.approx(21.6)
    assert math.isnan(summary.ecma_roughness_representative(roughness[:15]))


def test_means_and_maxima_of_empty_series_are_nan():
    assert math.isnan(summary.mean_or_nan([]))
    assert math.isnan(summary.max_or_nan([]))
    assert summary.mean_or_nan([1.0, 2.0, 6.0]) == 3.0


def test_the_library_percentiles_are_numpy_percentiles_to_the_bit():
    # The rule that every percentile follows is numpy's default; the
    # library's export must give exactly its values.
    series = np.random.default_rng(9).gamma(2.0, 3.0, size=1777)
    qs = [0.0, 1.0, 5.0, 10.0, 33.3, 50.0, 90.0, 95.0, 99.0, 100.0]
    np.testing.assert_array_equal(summary.percentiles(series, qs), np.percentile(series, qs))
    np.testing.assert_array_equal(summary.exceeded_values(series, [5.0, 10.0]),
                                  np.percentile(series, [95.0, 90.0]))


def test_frame_values_of_records_with_a_stride_equal_those_of_planes():
    rng = np.random.default_rng(4)
    records = rng.random((30, 5, 53))
    tonality, frequency = summary.ecma_frame_tonality(records[:, 3, :], records[:, 2, :])
    copy_t, copy_f = summary.ecma_frame_tonality(records[:, 3, :].copy(),
                                                 records[:, 2, :].copy())
    np.testing.assert_array_equal(tonality, copy_t)
    np.testing.assert_array_equal(frequency, copy_f)
    np.testing.assert_array_equal(tonality, records[:, 3, :].max(axis=1))


@pytest.mark.parametrize("p, expected", [(0.0, 1.0), (100.0, 10.0), (50.0, 5.5), (90.0, 9.1)])
def test_percentile_of_a_shuffled_series(p, expected):
    shuffled = [7, 1, 9, 3, 5, 2, 10, 8, 4, 6]
    assert summary.percentile(shuffled, p) == pytest.approx(expected, rel=1e-15)


def test_exceedance_levels_see_a_burst_only_when_it_lasts_longer():
    ramp = np.arange(1001.0)
    assert summary.exceeded_loudness(ramp, 5) == pytest.approx(950.0)
    assert summary.exceeded_loudness(ramp, 10) == pytest.approx(900.0)
    assert summary.exceeded_loudness(np.full(500, 3.25), 5) == 3.25
    burst = np.ones(1000)
    burst[:40] = 8.0                                   # 4 % of the time
    assert summary.exceeded_loudness(burst, 5) == 1.0
    burst[40:60] = 8.0                                 # now 6 %
    assert summary.exceeded_loudness(burst, 5) == 8.0


def test_frame_tonality_is_the_largest_band_with_its_frequency():
    tonality = np.full((2, 53), 0.1)
    frequency = np.tile(100.0 * np.arange(1, 54), (2, 1))
    tonality[0, 20] = tonality[0, 35] = 0.7            # a tie: the lower band wins
    tonality[1, 52] = 0.3
    values, frequencies = summary.ecma_frame_tonality(tonality, frequency)
    np.testing.assert_array_equal(values, [0.7, 0.3])
    np.testing.assert_array_equal(frequencies, [2100.0, 5300.0])


def test_ecma_tonality_case_of_the_analyser():
    tonality = np.zeros(100)
    tonality[:57] = 5.0
    tonality[57:61] = [0.5, 0.3, 0.02, 0.01]
    assert summary.ecma_tonality_representative(tonality) == pytest.approx(0.4)
    quiet = np.full(100, 0.015)
    quiet[10] = 3.0
    assert summary.ecma_tonality_representative(quiet) == 0.0


def test_ecma_roughness_case_of_the_analyser():
    assert summary.ecma_frame_roughness(np.full((1, 53), 0.02))[0] == \
        pytest.approx(0.5 * 53 * 0.02, rel=1e-15)
    roughness = np.full(26, 100.0)
    roughness[15:] = np.arange(11.0)
    assert summary.ecma_roughness_representative(roughness) == pytest.approx(9.0)
