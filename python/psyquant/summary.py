"""Single-value summaries of the metric series.

These are the rules of the psyquant command-line analyser:

* loudness level in phon from the stationary loudness N in sone:
  40 + 33.22 log10(N) for N >= 1 sone, else 40 (N + 0.0005)^0.35;
* N5 and N10, the loudness exceeded 5 % and 10 % of the time: the 95th and
  90th percentiles of the 2 ms series of the time-varying loudness;
* ECMA-418-2 tonality: the representative value is the mean of the frame
  tonalities, from 0.3 s on, that exceed 0.02 tu (0 if there are none);
* ECMA-418-2 roughness: the representative value is the 90th percentile
  of the frame roughness from 0.3 s on;
* means are summed in frame order and divided by the count.

Every percentile uses numpy's default method, linear interpolation between
the two nearest ranks of the sorted values (``numpy.percentile(x, q)``).
"Frames from 0.3 s on" are the frames whose time is at least 0.3 s, decided
on whole samples (a frame starting at sample 14400 or later).
"""

import math

import numpy as np

SETTLING_TIME_S = 0.3
SETTLING_SAMPLES = 14400  # 0.3 s at 48 kHz
ECMA_TONALITY_THRESHOLD_TU = 0.02


def loudness_level_phon(loudness_sone):
    """Loudness level in phon of a loudness in sone."""
    loudness_sone = float(loudness_sone)
    if loudness_sone >= 1.0:
        return 40.0 + 33.22 * math.log10(loudness_sone)
    return 40.0 * (loudness_sone + 0.0005) ** 0.35


def percentile(values, q):
    """The q-th percentile of `values` with linear interpolation; NaN if empty."""
    values = np.asarray(values, dtype=np.float64)
    if values.size == 0:
        return math.nan
    return float(np.percentile(values, q))


def exceeded_loudness(loudness_series, percent):
    """Loudness exceeded `percent` % of the time (N5 for 5, N10 for 10)."""
    return percentile(loudness_series, 100.0 - percent)


def settled_frames(frame_start_samples):
    """Boolean mask of the frames that begin 0.3 s or later after the start."""
    return np.asarray(frame_start_samples) >= SETTLING_SAMPLES


def ecma_frame_tonality(specific_tonality, tonal_frequency):
    """Time-dependent ECMA-418-2 tonality of frame-by-band planes.

    Returns the largest specific tonality of each frame (tu) and the tonal
    frequency (Hz) of the band that holds it, the lowest such band on ties.
    """
    specific_tonality = np.asarray(specific_tonality, dtype=np.float64)
    tonal_frequency = np.asarray(tonal_frequency, dtype=np.float64)
    band = np.argmax(specific_tonality, axis=1)
    frames = np.arange(specific_tonality.shape[0])
    return specific_tonality[frames, band], tonal_frequency[frames, band]


def ecma_frame_roughness(specific_roughness):
    """Half the sum, in band order, of each frame's specific roughness (asper)."""
    specific_roughness = np.asarray(specific_roughness, dtype=np.float64)
    if specific_roughness.shape[1] == 0:
        return np.zeros(specific_roughness.shape[0])
    return 0.5 * np.cumsum(specific_roughness, axis=1)[:, -1]


def ecma_tonality_representative(frame_tonality, frame_start_samples):
    """Mean of the settled frame tonalities above 0.02 tu; 0 if there are none."""
    frame_tonality = np.asarray(frame_tonality, dtype=np.float64)
    chosen = frame_tonality[settled_frames(frame_start_samples)
                            & (frame_tonality > ECMA_TONALITY_THRESHOLD_TU)]
    if chosen.size == 0:
        return 0.0
    return mean_or_nan(chosen)


def ecma_roughness_representative(frame_roughness, frame_start_samples):
    """90th percentile of the settled frame roughness values."""
    frame_roughness = np.asarray(frame_roughness, dtype=np.float64)
    return percentile(frame_roughness[settled_frames(frame_start_samples)], 90.0)


def mean_or_nan(values):
    """Arithmetic mean, summed in frame order; NaN for an empty series."""
    values = np.asarray(values, dtype=np.float64)
    return float(np.cumsum(values)[-1] / values.size) if values.size else math.nan


def max_or_nan(values):
    values = np.asarray(values, dtype=np.float64)
    return float(np.max(values)) if values.size else math.nan
