"""Single-value summaries of the metric series, computed by the library.

The rules are the library's (and so the command-line analyser's):

* loudness level in phon from the stationary loudness N in sone:
  40 + 33.22 log10(N) for N >= 1 sone, else 40 (N + 0.0005)^0.35;
* N5 and N10, the loudness exceeded 5 % and 10 % of the time: the 95th and
  90th percentiles of the 2 ms series of the time-varying loudness;
* ECMA-418-2 tonality: the time-dependent tonality is the largest specific
  tonality of each frame; the representative value is the mean of the
  frame tonalities, from 0.3 s on, that exceed 0.02 tu (0 if there are none);
* ECMA-418-2 roughness: the time-dependent roughness is half the sum of a
  frame's 53 values; the representative value is the 90th percentile of the
  frame roughness from 0.3 s on;
* means are summed in frame order and divided by the count.

Every percentile is numpy's default, linear interpolation between the two
nearest ranks of the sorted values (``numpy.percentile(x, q)``). "Frames
from 0.3 s on" are the frames that begin at sample 14400 or later.
"""

from __future__ import annotations

import ctypes
import math
from typing import Sequence, Tuple

import numpy as np
from numpy.typing import ArrayLike

from ._library import array_sizes, call
from ._status import Status

SETTLING_TIME_S = 0.3
SETTLING_SAMPLES = 14400  # 0.3 s at 48 kHz
ECMA_TONALITY_THRESHOLD_TU = 0.02
# The first tonality frame (256 samples each) at or after the settling time.
_FIRST_SETTLED_TONAL_FRAME = -(-SETTLING_SAMPLES // 256)


def _series(values: ArrayLike) -> np.ndarray:
    return np.ascontiguousarray(values, dtype=np.float64).reshape(-1)


def loudness_level_phon(loudness_sone: float) -> float:
    """Loudness level in phon of a loudness in sone."""
    phon = ctypes.c_double(0.0)
    call("pq_loudness_level_phon", float(loudness_sone), ctypes.byref(phon))
    return phon.value


def _values_at_percents(function: str, values: ArrayLike,
                        percents: Sequence[float]) -> np.ndarray:
    """One value of the series for each percent, by the library's `function`.

    `function` takes the series, the percents and an output of one double a
    percent; an empty series gives NaN for each.
    """
    series = _series(values)
    points = np.ascontiguousarray(percents, dtype=np.float64).reshape(-1)
    if series.size == 0:
        return np.full(points.size, math.nan)
    out = np.zeros(points.size)
    call(function, series.ctypes.data, series.size, points.ctypes.data, points.size,
         out.ctypes.data)
    return out


def percentiles(values: ArrayLike, qs: Sequence[float]) -> np.ndarray:
    """The qs-th percentiles of `values` with linear interpolation; NaN if empty."""
    return _values_at_percents("pq_percentiles", values, qs)


def percentile(values: ArrayLike, q: float) -> float:
    """The q-th percentile of `values` with linear interpolation; NaN if empty."""
    return float(percentiles(values, [q])[0])


def exceeded_values(series: ArrayLike, percents_of_time: Sequence[float]) -> np.ndarray:
    """Values exceeded for each p % of the time (N5 for p = 5); NaN if empty."""
    return _values_at_percents("pq_exceeded_values", series, percents_of_time)


def exceeded_loudness(loudness_series: ArrayLike, percent: float) -> float:
    """Value exceeded `percent` % of the time (N5 for 5, N10 for 10); NaN if empty."""
    return float(exceeded_values(loudness_series, [percent])[0])


def settled_frames(frame_start_samples: ArrayLike) -> np.ndarray:
    """Boolean mask of the frames that begin 0.3 s or later after the start."""
    return np.asarray(frame_start_samples) >= SETTLING_SAMPLES


def ecma_frame_tonality(specific_tonality: ArrayLike, tonal_frequency: ArrayLike
                        ) -> Tuple[np.ndarray, np.ndarray]:
    """Time-dependent ECMA-418-2 tonality of (frames, 53) planes.

    Returns the largest specific tonality of each frame (tu) and the tonal
    frequency (Hz) of the band that holds it, the lowest such band on ties.
    The planes may be views with a frame stride (e.g. of the analyser's
    records of 5 planes).
    """
    tonality_plane = np.asarray(specific_tonality, dtype=np.float64)
    frequency_plane = np.asarray(tonal_frequency, dtype=np.float64)
    frames = tonality_plane.shape[0]
    stride = _frame_stride(tonality_plane)
    if frames == 0:
        return np.zeros(0), np.zeros(0)
    if stride is None or _frame_stride(frequency_plane) != stride:
        tonality_plane = np.ascontiguousarray(tonality_plane)
        frequency_plane = np.ascontiguousarray(frequency_plane)
        stride = array_sizes().ecma_bands
    tonality, frequency = np.zeros(frames), np.zeros(frames)
    call("pq_ecma_tonality_per_frame", tonality_plane.ctypes.data, frequency_plane.ctypes.data,
         stride, frames, tonality.ctypes.data, frequency.ctypes.data, frames)
    return tonality, frequency


def _frame_stride(plane: np.ndarray):
    """Doubles between frames of a (frames, 53) view with contiguous bands, or None."""
    if plane.ndim != 2 or plane.shape[1] != array_sizes().ecma_bands or plane.strides[1] != 8 \
            or plane.strides[0] % 8 or plane.strides[0] < 8 * array_sizes().ecma_bands:
        return None
    return plane.strides[0] // 8


def ecma_frame_roughness(specific_roughness: ArrayLike) -> np.ndarray:
    """Half the sum, in band order, of each frame's 53 specific roughness values (asper)."""
    specific = np.ascontiguousarray(specific_roughness, dtype=np.float64)
    frames = specific.shape[0]
    out = np.zeros(frames)
    if frames:
        call("pq_ecma_roughness_per_frame", specific.ctypes.data, frames, out.ctypes.data,
             frames)
    return out


def ecma_tonality_representative(frame_tonality: ArrayLike) -> float:
    """Mean of the settled frame tonalities above 0.02 tu; 0 if there are none.

    `frame_tonality` is the whole series from frame 0 (frame f at sample 256 f).
    """
    series = _series(frame_tonality)
    if series.size == 0:
        return 0.0
    value = ctypes.c_double(0.0)
    call("pq_ecma_tonality_representative", series.ctypes.data, series.size,
         ctypes.byref(value))
    return value.value


def ecma_roughness_representative(frame_roughness: ArrayLike) -> float:
    """90th percentile of the settled frame roughness (frames 15 on); NaN if none."""
    from ._library import PsyquantError

    series = _series(frame_roughness)
    value = ctypes.c_double(0.0)
    try:
        call("pq_ecma_roughness_representative", series.ctypes.data, series.size,
             ctypes.byref(value))
    except PsyquantError as error:
        if error.status == Status.INPUT_TOO_SHORT:
            return math.nan
        raise
    return value.value


def ecma_frame_loudness(specific_loudness: ArrayLike) -> np.ndarray:
    """ECMA-418-2 loudness N(l) (sone_HMS) of (frames, 53) combined specific loudness.

    Half the sum, in band order, of each frame's 53 values (the bands lie
    0.5 Bark_HMS apart). The plane may be a view with a frame stride (e.g.
    plane 4 of the analyser's records).
    """
    plane = np.asarray(specific_loudness, dtype=np.float64)
    frames = plane.shape[0]
    if frames == 0:
        return np.zeros(0)
    stride = _frame_stride(plane)
    if stride is None:
        plane, stride = np.ascontiguousarray(plane), array_sizes().ecma_bands
    out = np.zeros(frames)
    call("pq_ecma_loudness_per_frame", plane.ctypes.data, stride, frames, out.ctypes.data, frames)
    return out


def ecma_loudness_values(frame_loudness: ArrayLike):
    """Mean, N5, N10, Nmax and its frame of an ECMA-418-2 loudness series.

    Over the frames from 0.3 s on (frame f at sample 256 f); a dict with
    ``mean``, ``n5``, ``n10``, ``max`` (sone_HMS), ``max_time_s`` and
    ``max_frame``, or None when no frame lies after 0.3 s. None of them is
    the representative loudness value of ECMA-418-2.
    """
    from ._library import EcmaLoudnessValues

    series = _series(frame_loudness)
    if series.size <= _FIRST_SETTLED_TONAL_FRAME:
        return None
    values = EcmaLoudnessValues()
    call("pq_ecma_loudness_single_values", series.ctypes.data, series.size, ctypes.byref(values))
    return {"mean": values.mean, "n5": values.n5, "n10": values.n10, "max": values.max,
            "max_time_s": values.max_time_s, "max_frame": int(values.max_frame)}


def ecma_binaural_specific(left: ArrayLike, right: ArrayLike) -> np.ndarray:
    """Quadratic mean sqrt((l^2 + r^2) / 2) of two ears' (frames, 53) specific values.

    For the combined specific loudness and the specific roughness of
    ECMA-418-2, band by band and frame by frame.
    """
    a = np.asarray(left, dtype=np.float64)
    b = np.asarray(right, dtype=np.float64)
    if a.shape != b.shape or a.ndim != 2 or a.shape[1] != array_sizes().ecma_bands:
        raise ValueError(f"the two ears need (frames, {array_sizes().ecma_bands}) arrays of one shape; "
                         f"got {a.shape} and {b.shape}")
    frames = a.shape[0]
    out = np.zeros((frames, array_sizes().ecma_bands))
    if frames == 0:
        return out
    stride_a, stride_b = _frame_stride(a), _frame_stride(b)
    if stride_a is None or stride_a != stride_b:
        a, b, stride_a = np.ascontiguousarray(a), np.ascontiguousarray(b), array_sizes().ecma_bands
    call("pq_ecma_binaural_specific", a.ctypes.data, b.ctypes.data, stride_a, frames,
         out.ctypes.data, out.size)
    return out


def mean_or_nan(values: ArrayLike) -> float:
    """Arithmetic mean, summed in frame order; NaN for an empty series."""
    values = _series(values)
    # cumsum adds in index order, as the library's means do.
    return float(np.cumsum(values)[-1] / values.size) if values.size else math.nan


def max_or_nan(values: ArrayLike) -> float:
    values = _series(values)
    return float(np.max(values)) if values.size else math.nan
