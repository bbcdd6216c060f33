"""The single-value rules on constructed series (shared with the command-line analyser)."""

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
    starts = np.arange(frames) * 256          # frame 57 is the first at 0.3 s or later
    tonality = np.full(frames, 0.5)
    tonality[:57] = 10.0                      # settling frames are left out
    tonality[60:70] = 0.02                    # at the floor: not counted
    tonality[70:80] = 0.0
    expected = 0.5
    assert summary.ecma_tonality_representative(tonality, starts) == pytest.approx(expected)
    tonality[57] = 1.5                        # frame 57 (0.304 s) counts
    assert summary.ecma_tonality_representative(tonality, starts) == pytest.approx(
        (1.5 + 0.5 * 22) / 23)
    assert summary.ecma_tonality_representative(np.full(frames, 0.01), starts) == 0.0


def test_ecma_roughness_representative_is_the_90th_percentile_from_0_3_s():
    frames = 40
    starts = np.arange(frames) * 960          # frame 15 is at exactly 0.3 s
    roughness = np.zeros(frames)
    roughness[:15] = 99.0
    roughness[15:] = np.arange(frames - 15, dtype=float)    # 0 .. 24
    assert summary.ecma_roughness_representative(roughness, starts) == pytest.approx(21.6)
    assert math.isnan(summary.ecma_roughness_representative(roughness[:15], starts[:15]))


def test_means_and_maxima_of_empty_series_are_nan():
    assert math.isnan(summary.mean_or_nan([]))
    assert math.isnan(summary.max_or_nan([]))
    assert summary.mean_or_nan([1.0, 2.0, 6.0]) == 3.0
