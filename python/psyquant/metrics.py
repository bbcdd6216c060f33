"""One function per metric of libpsyquant, returning numpy arrays with axes.

Every signal function takes a mono signal of sound pressure in pascals,
sampled at 48 kHz, or at the rate given as ``sample_rate`` (the signal is
then converted to 48 kHz with libsoxr first, as the command-line analyser
does), and, where the metric depends on it, the sound field: ``"free"``
(frontal free field, the default) or ``"diffuse"``. A failed status of the
library raises :class:`psyquant.PsyquantError`, whose ``reason`` says why
in the terms of the measurement.

Time axes, in seconds from the first sample:

* time-varying loudness and sharpness: one value every 2 ms, frame f at
  f * 0.002 s (the instant the frame is taken);
* Daniel-Weber roughness: 0.2 s frames every 0.1 s, given at the frame
  centre, 0.1 s + f * 0.1 s;
* Aures tonality: 0.25 s frames every 0.125 s, given at the frame centre,
  0.125 s + f * 0.125 s;
* ECMA-418-2 tonality: frame f at f * 256 / 48000 s;
* ECMA-418-2 roughness: frame s at s / 50 s.
"""

from __future__ import annotations

import ctypes
import dataclasses
from typing import ClassVar, Dict, Optional, Tuple, Union

import numpy as np
from numpy.typing import ArrayLike

from . import summary
from ._arrays import (SAMPLE_RATE_HZ, as_double_vector, as_sample_rate, as_signal,
                      as_sound_field, pointer, sound_field_name)
from ._soxr import resample
from ._library import array_sizes, call, constant_table

Field = Union[str, int]  # "free", "diffuse", psyquant.FREE_FIELD or DIFFUSE_FIELD

# The array sizes BARK_POINTS, THIRD_OCTAVE_BANDS, ECMA_BANDS and
# ECMA_TONAL_PLANES are the library's (pq_array_sizes), read on first use.
_SIZE_FIELDS = {"BARK_POINTS": "bark_points", "THIRD_OCTAVE_BANDS": "third_octave_bands",
                "ECMA_BANDS": "ecma_bands", "ECMA_TONAL_PLANES": "ecma_tonal_planes"}


def __getattr__(name: str):
    if name in _SIZE_FIELDS:
        return getattr(array_sizes(), _SIZE_FIELDS[name])
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")

LOUDNESS_HOP_SAMPLES = 96
DW_FRAME_SAMPLES = 9600
DW_HOP_SAMPLES = 4800
AURES_FRAME_SAMPLES = 12000
AURES_HOP_SAMPLES = 6000
ECMA_TONAL_HOP_SAMPLES = 256
ECMA_ROUGHNESS_HOP_SAMPLES = 960

# Auditory band k of the ECMA-418-2 hearing model lies at 0.5 (k + 1) Bark_HMS;
# its centre frequency in Hz is 506.3590852904821 sinh(0.1618 z).
_ECMA_CENTRE_SCALE_HZ = 506.3590852904821
_ECMA_BARK_SLOPE = 0.1618


def bark_axis() -> np.ndarray:
    """The 240 critical-band rates of a specific loudness pattern, 0.1 to 24 Bark."""
    return np.array(constant_table("pq_bark_axis", array_sizes().bark_points))


def third_octave_centres_hz() -> np.ndarray:
    """The 28 nominal third-octave centre frequencies, 25 Hz to 12.5 kHz."""
    return np.array(constant_table("pq_third_octave_centres_hz", array_sizes().third_octave_bands))


def ecma_bark_axis() -> np.ndarray:
    """Critical-band rates of the 53 ECMA-418-2 bands, 0.5 to 26.5 Bark_HMS."""
    return 0.5 * np.arange(1, array_sizes().ecma_bands + 1, dtype=np.float64)


def ecma_band_centres_hz() -> np.ndarray:
    """Centre frequencies in Hz of the 53 ECMA-418-2 bands (41 Hz to 18.4 kHz)."""
    return np.array(constant_table("pq_ecma_band_centres_hz", array_sizes().ecma_bands))


def ecma_bark_of_frequency(frequency_hz: ArrayLike) -> np.ndarray:
    """Critical-band rate in Bark_HMS of a frequency in Hz (inverse of the band rule)."""
    return np.arcsinh(np.asarray(frequency_hz, dtype=np.float64)
                      / _ECMA_CENTRE_SCALE_HZ) / _ECMA_BARK_SLOPE


def _frame_count(function, count, metric):
    frames = ctypes.c_size_t(0)
    call(function, count, SAMPLE_RATE_HZ, ctypes.byref(frames), metric=metric, samples=count)
    return frames.value


def _framed_values(function: str, count_function: str, metric: str, samples: np.ndarray,
                   values_per_frame: int,
                   field: Optional[int] = None) -> Tuple[np.ndarray, int]:
    """Runs a framed metric on 48 kHz samples: the flat output and the frame count.

    The output holds `values_per_frame` doubles for each frame, in the
    function's layout; `field` is the sound field of the metrics that take
    one (None for Daniel-Weber roughness).
    """
    count = _frame_count(count_function, samples.size, metric)
    values = np.zeros(values_per_frame * count)
    field_argument = () if field is None else (field,)
    frames = ctypes.c_size_t(0)
    call(function, pointer(samples), samples.size, SAMPLE_RATE_HZ, *field_argument,
         pointer(values), values.size, ctypes.byref(frames), metric=metric,
         samples=samples.size)
    return values, count


def _signal_at_48k(signal, sample_rate) -> np.ndarray:
    """The signal as float64 at 48 kHz: converted with libsoxr from another rate."""
    samples = as_signal(signal)
    rate = as_sample_rate(sample_rate)
    if rate <= 0:
        raise ValueError(f"sample rate must be positive, got {sample_rate!r}")
    if rate != SAMPLE_RATE_HZ:
        samples = resample(samples, rate)
    return samples


class _Result:
    """What every result has: the unit of each field and its single values.

    `units` maps a field to its unit; `_single_values` maps the name of each
    single value (with its unit) to the field that holds it, in the order of
    summary().
    """

    units: ClassVar[dict] = {}
    _single_values: ClassVar[dict] = {}

    def summary(self) -> Dict[str, float]:
        """Single values of the result, named with their unit (e.g. ``n5_sone``)."""
        return {name: getattr(self, field) for name, field in self._single_values.items()}


@dataclasses.dataclass(eq=False)
class StationaryLoudness(_Result):
    """Stationary loudness after ISO 532-1 (Zwicker method).

    Attributes
    ----------
    loudness : float
        Total loudness N in sone.
    loudness_level : float
        Loudness level in phon.
    specific : ndarray, shape (240,)
        Specific loudness in sone/Bark over `bark`.
    bark : ndarray, shape (240,)
        Critical-band rate in Bark, 0.1 to 24.0.
    sound_field : str
        "free" or "diffuse".
    """

    loudness: float
    loudness_level: float
    specific: np.ndarray
    bark: np.ndarray
    sound_field: str
    units: ClassVar[dict] = {"loudness": "sone", "loudness_level": "phon",
                             "specific": "sone/Bark", "bark": "Bark"}
    _single_values: ClassVar[dict] = {"loudness_sone": "loudness",
                                      "loudness_level_phon": "loudness_level"}


@dataclasses.dataclass(eq=False)
class TimeVaryingLoudness(_Result):
    """Time-varying loudness after ISO 532-1, one value every 2 ms.

    Attributes
    ----------
    time : ndarray, shape (F,)
        Frame times in s (frame f at f * 0.002 s).
    loudness : ndarray, shape (F,)
        Total loudness in sone.
    specific : ndarray, shape (F, 240)
        Specific loudness in sone/Bark, frame by Bark point.
    bark : ndarray, shape (240,)
        Critical-band rate in Bark.
    n_max, n5, n10 : float
        Largest loudness and the loudness exceeded 5 % and 10 % of the time
        (95th and 90th percentiles of `loudness`, linear interpolation), sone.
    map_time, map_step
        For the analysis of a long file: `specific` holds the means over
        `map_step` consecutive frames, at the times `map_time` (the first
        frame of each); None and 1 when `specific` has every frame.
    """

    time: np.ndarray
    loudness: np.ndarray
    specific: np.ndarray
    bark: np.ndarray
    n_max: float
    n5: float
    n10: float
    sound_field: str
    map_time: Optional[np.ndarray] = None
    map_step: int = 1
    units: ClassVar[dict] = {"time": "s", "loudness": "sone", "specific": "sone/Bark",
                             "bark": "Bark", "n_max": "sone", "n5": "sone", "n10": "sone",
                             "map_time": "s", "map_step": "frames"}
    _single_values: ClassVar[dict] = {"n_max_sone": "n_max", "n5_sone": "n5", "n10_sone": "n10"}


@dataclasses.dataclass(eq=False)
class Sharpness(_Result):
    """Sharpness after DIN 45692 of the stationary and the 2 ms loudness patterns.

    Attributes
    ----------
    stationary : float
        Sharpness of the stationary specific loudness pattern, acum.
    time : ndarray, shape (F,)
        Frame times of the time-varying loudness, s.
    sharpness : ndarray, shape (F,)
        Sharpness of each 2 ms pattern, acum (0 for a silent frame).
    mean : float
        Mean of `sharpness`, acum.
    """

    stationary: float
    time: np.ndarray
    sharpness: np.ndarray
    mean: float
    units: ClassVar[dict] = {"stationary": "acum", "time": "s", "sharpness": "acum",
                             "mean": "acum"}
    _single_values: ClassVar[dict] = {"sharpness_acum": "stationary",
                                      "sharpness_mean_acum": "mean"}


@dataclasses.dataclass(eq=False)
class RoughnessDW(_Result):
    """Roughness after Daniel and Weber, 0.2 s frames every 0.1 s.

    Attributes
    ----------
    time : ndarray, shape (F,)
        Frame centres in s.
    roughness : ndarray, shape (F,)
        Roughness of each frame, asper.
    mean, max : float
        Mean and largest frame roughness, asper.
    """

    time: np.ndarray
    roughness: np.ndarray
    mean: float
    max: float
    units: ClassVar[dict] = {"time": "s", "roughness": "asper", "mean": "asper",
                             "max": "asper"}
    _single_values: ClassVar[dict] = {"roughness_dw_mean_asper": "mean",
                                      "roughness_dw_max_asper": "max"}


@dataclasses.dataclass(eq=False)
class TonalityAures(_Result):
    """Tonality after Aures, 0.25 s frames every 0.125 s.

    Attributes
    ----------
    time : ndarray, shape (F,)
        Frame centres in s.
    tonality : ndarray, shape (F,)
        Tonality of each frame, tu (dimensionless, 0 to about 1).
    mean, max : float
        Mean and largest frame tonality, tu.
    """

    time: np.ndarray
    tonality: np.ndarray
    mean: float
    max: float
    sound_field: str
    units: ClassVar[dict] = {"time": "s", "tonality": "tu", "mean": "tu", "max": "tu"}
    _single_values: ClassVar[dict] = {"tonality_aures_mean_tu": "mean",
                                      "tonality_aures_max_tu": "max"}


@dataclasses.dataclass(eq=False)
class TonalityECMA(_Result):
    """Tonality after the ECMA-418-2 hearing model, 256-sample frames.

    The five planes are frame-by-band arrays of shape (F, 53):

    tonal_loudness : specific tonal loudness, sone/Bark_HMS
    noise_loudness : specific noise loudness, sone/Bark_HMS
    tonal_frequency : frequency of the band's tonal component, Hz (0 if silent)
    specific_tonality : specific tonality, tu/Bark_HMS
    specific_loudness : combined specific loudness, sone/Bark_HMS

    Attributes
    ----------
    time : ndarray, shape (F,)
        Frame times in s.
    bark_hms : ndarray, shape (53,)
        Critical-band rate of each band, Bark_HMS.
    band_centres_hz : ndarray, shape (53,)
        Centre frequency of each band, Hz.
    tonality : ndarray, shape (F,)
        Time-dependent tonality: the largest specific tonality of each frame, tu.
    tonality_frequency : ndarray, shape (F,)
        Tonal frequency of the band that holds that largest value, Hz.
    representative : float
        Mean of `tonality` over the frames from 0.3 s on that exceed 0.02 tu;
        0 if there are none.
    map_time, map_step
        For the analysis of a long file: the five planes hold the means over
        `map_step` consecutive frames, at the times `map_time`; None and 1
        when they have every frame.
    """

    time: np.ndarray
    bark_hms: np.ndarray
    band_centres_hz: np.ndarray
    tonal_loudness: np.ndarray
    noise_loudness: np.ndarray
    tonal_frequency: np.ndarray
    specific_tonality: np.ndarray
    specific_loudness: np.ndarray
    tonality: np.ndarray
    tonality_frequency: np.ndarray
    representative: float
    sound_field: str
    map_time: Optional[np.ndarray] = None
    map_step: int = 1
    units: ClassVar[dict] = {
        "time": "s", "bark_hms": "Bark_HMS", "band_centres_hz": "Hz",
        "tonal_loudness": "sone/Bark_HMS", "noise_loudness": "sone/Bark_HMS",
        "tonal_frequency": "Hz", "specific_tonality": "tu/Bark_HMS",
        "specific_loudness": "sone/Bark_HMS", "tonality": "tu",
        "tonality_frequency": "Hz", "representative": "tu", "map_time": "s",
        "map_step": "frames"}

    PLANES: ClassVar[tuple] = ("tonal_loudness", "noise_loudness", "tonal_frequency",
                               "specific_tonality", "specific_loudness")
    _single_values: ClassVar[dict] = {"tonality_ecma_tu": "representative"}


@dataclasses.dataclass(eq=False)
class RoughnessECMA(_Result):
    """Roughness after the ECMA-418-2 hearing model, 50 frames per second.

    Attributes
    ----------
    time : ndarray, shape (F,)
        Frame times in s (s / 50).
    bark_hms : ndarray, shape (53,)
        Critical-band rate of each band, Bark_HMS.
    band_centres_hz : ndarray, shape (53,)
        Centre frequency of each band, Hz.
    specific : ndarray, shape (F, 53)
        Specific roughness, asper/Bark_HMS, frame by band.
    roughness : ndarray, shape (F,)
        Time-dependent roughness, half the sum of a frame's 53 values, asper.
    representative : float
        90th percentile of `roughness` over the frames from 0.3 s on, asper.
    map_time, map_step
        For the analysis of a long file: `specific` holds the means over
        `map_step` consecutive frames, at the times `map_time`.
    """

    time: np.ndarray
    bark_hms: np.ndarray
    band_centres_hz: np.ndarray
    specific: np.ndarray
    roughness: np.ndarray
    representative: float
    sound_field: str
    map_time: Optional[np.ndarray] = None
    map_step: int = 1
    units: ClassVar[dict] = {"time": "s", "bark_hms": "Bark_HMS",
                             "band_centres_hz": "Hz", "specific": "asper/Bark_HMS",
                             "roughness": "asper", "representative": "asper",
                             "map_time": "s", "map_step": "frames"}
    _single_values: ClassVar[dict] = {"roughness_ecma_asper": "representative"}


def _stationary_result(loudness, specific, field):
    return StationaryLoudness(loudness=loudness,
                              loudness_level=summary.loudness_level_phon(loudness),
                              specific=specific, bark=bark_axis(),
                              sound_field=sound_field_name(field))


def loudness_from_levels(levels_db: ArrayLike, sound_field: Field = "free") -> StationaryLoudness:
    """Stationary loudness from 28 third-octave levels.

    Parameters
    ----------
    levels_db : array_like, shape (28,)
        Levels in dB re 20 uPa of the bands of :func:`third_octave_centres_hz`.
    sound_field : {"free", "diffuse"}

    Returns
    -------
    StationaryLoudness
    """
    levels = as_double_vector(levels_db, "third-octave levels (dB)",
                              array_sizes().third_octave_bands)
    field = as_sound_field(sound_field)
    loudness = ctypes.c_double(0.0)
    specific = np.zeros(array_sizes().bark_points)
    call("pq_loudness_from_levels", pointer(levels), levels.size, field,
         ctypes.byref(loudness), pointer(specific), specific.size,
         metric="loudness_stationary")
    return _stationary_result(loudness.value, specific, field)


def loudness_stationary(signal: ArrayLike, sound_field: Field = "free", *,
                        sample_rate: int = SAMPLE_RATE_HZ) -> StationaryLoudness:
    """Stationary loudness of a whole signal after ISO 532-1, in sone and phon.

    Takes at least 256 samples. The result holds N in sone, the loudness
    level in phon and the specific loudness in sone/Bark.
    """
    samples = _signal_at_48k(signal, sample_rate)
    field = as_sound_field(sound_field)
    loudness = ctypes.c_double(0.0)
    specific = np.zeros(array_sizes().bark_points)
    call("pq_loudness_stationary", pointer(samples), samples.size, SAMPLE_RATE_HZ, field,
         ctypes.byref(loudness), pointer(specific), specific.size,
         metric="loudness_stationary", samples=samples.size)
    return _stationary_result(loudness.value, specific, field)


def loudness_time_varying(signal: ArrayLike, sound_field: Field = "free", *,
                          sample_rate: int = SAMPLE_RATE_HZ) -> TimeVaryingLoudness:
    """Time-varying loudness after ISO 532-1, one frame every 2 ms.

    The result holds the loudness in sone and the specific loudness in
    sone/Bark of every frame, with Nmax, N5 and N10.
    """
    samples = _signal_at_48k(signal, sample_rate)
    field = as_sound_field(sound_field)
    count = _frame_count("pq_loudness_time_frame_count", samples.size, "loudness_time")
    loudness = np.zeros(count)
    specific = np.zeros(count * array_sizes().bark_points)
    frames = ctypes.c_size_t(0)
    call("pq_loudness_time", pointer(samples), samples.size, SAMPLE_RATE_HZ, field,
         pointer(loudness), loudness.size, pointer(specific), specific.size,
         ctypes.byref(frames), metric="loudness_time", samples=samples.size)
    return time_varying_result(loudness, specific.reshape(count, array_sizes().bark_points), field)


def time_varying_result(loudness: np.ndarray, specific: np.ndarray,
                        field: int) -> TimeVaryingLoudness:
    """The TimeVaryingLoudness of the frames of a whole signal."""
    count = loudness.size
    return TimeVaryingLoudness(
        time=np.arange(count) * (LOUDNESS_HOP_SAMPLES / SAMPLE_RATE_HZ),
        loudness=loudness, specific=specific, bark=bark_axis(),
        n_max=summary.max_or_nan(loudness),
        n5=summary.exceeded_loudness(loudness, 5.0),
        n10=summary.exceeded_loudness(loudness, 10.0),
        sound_field=sound_field_name(field))


def sharpness_din(specific: ArrayLike) -> Union[float, np.ndarray]:
    """Sharpness in acum of specific loudness patterns after DIN 45692.

    Parameters
    ----------
    specific : array_like, shape (240,) or (F, 240)
        Specific loudness in sone/Bark on the Bark axis of :func:`bark_axis`.

    Returns
    -------
    float or ndarray of shape (F,)
        Sharpness in acum (0 for an all-zero pattern).
    """
    patterns = np.asarray(specific)
    if patterns.ndim == 2:
        if patterns.shape[1] != array_sizes().bark_points:
            raise ValueError(
                f"specific loudness patterns must have shape (F, {array_sizes().bark_points}), "
                f"got {patterns.shape}")
        return sharpness_series(patterns)
    pattern = as_double_vector(patterns, "specific loudness pattern (sone/Bark)",
                               array_sizes().bark_points)
    value = ctypes.c_double(0.0)
    call("pq_sharpness_din", pointer(pattern), pattern.size, ctypes.byref(value))
    return value.value


def sharpness_series(patterns: np.ndarray) -> np.ndarray:
    """Sharpness in acum of each row of a C-contiguous (F, 240) float64 array."""
    patterns = np.ascontiguousarray(patterns, dtype=np.float64)
    out = np.zeros(patterns.shape[0])
    if patterns.shape[0] == 0:
        return out
    points = array_sizes().bark_points
    if patterns.ndim != 2 or patterns.shape[1] != points:
        raise ValueError(f"specific loudness patterns must have shape (F, {points}), "
                         f"got {patterns.shape}")
    function = _sharpness_by_address()
    base, result = patterns.ctypes.data, out.ctypes.data
    row_bytes = points * 8
    for row in range(patterns.shape[0]):
        status = function(base + row * row_bytes, points, result + 8 * row)
        if status != 0:
            call("pq_sharpness_din", pointer(patterns[row].copy()), points,
                 ctypes.byref(ctypes.c_double()))
    return out


_sharpness_function = None


def _sharpness_by_address():
    """pq_sharpness_din taking plain addresses: a per-frame call without pointer objects."""
    global _sharpness_function
    if _sharpness_function is None:
        from ._library import library

        function = library().handle["pq_sharpness_din"]
        function.restype = ctypes.c_int
        function.argtypes = (ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p)
        _sharpness_function = function
    return _sharpness_function


def sharpness_of_loudness(stationary: StationaryLoudness,
                          time_varying: TimeVaryingLoudness) -> Sharpness:
    """Sharpness from loudness results already computed for one signal."""
    series = sharpness_din(time_varying.specific)
    return Sharpness(stationary=sharpness_din(stationary.specific), time=time_varying.time,
                     sharpness=series, mean=summary.mean_or_nan(series))


def sharpness(signal: ArrayLike, sound_field: Field = "free", *,
              sample_rate: int = SAMPLE_RATE_HZ) -> Sharpness:
    """Sharpness after DIN 45692 of a signal: stationary and every 2 ms.

    The result holds the stationary sharpness, the 2 ms series and its mean,
    all in acum.
    """
    samples = _signal_at_48k(signal, sample_rate)
    return sharpness_of_loudness(loudness_stationary(samples, sound_field),
                                 loudness_time_varying(samples, sound_field))


def roughness_dw(signal: ArrayLike, *, sample_rate: int = SAMPLE_RATE_HZ) -> RoughnessDW:
    """Roughness after Daniel and Weber, in asper, of 0.2 s frames every 0.1 s.

    Takes at least 9600 samples (0.2 s); the roughness does not depend on
    the sound field.
    """
    samples = _signal_at_48k(signal, sample_rate)
    values, _ = _framed_values("pq_roughness_dw", "pq_roughness_frame_count", "roughness_dw",
                               samples, 1)
    return roughness_dw_result(values)


def roughness_dw_result(values: np.ndarray) -> RoughnessDW:
    """The RoughnessDW of the frames of a whole signal."""
    count = values.size
    return RoughnessDW(
        time=(np.arange(count) * DW_HOP_SAMPLES + DW_FRAME_SAMPLES / 2) / SAMPLE_RATE_HZ,
        roughness=values, mean=summary.mean_or_nan(values), max=summary.max_or_nan(values))


def tonality_aures(signal: ArrayLike, sound_field: Field = "free", *,
                   sample_rate: int = SAMPLE_RATE_HZ) -> TonalityAures:
    """Tonality after Aures, in tu, of 0.25 s frames every 0.125 s.

    Takes at least 12000 samples (0.25 s); the sound field reaches only the
    loudness ratio of the model.
    """
    samples = _signal_at_48k(signal, sample_rate)
    field = as_sound_field(sound_field)
    values, _ = _framed_values("pq_tonality_aures", "pq_tonality_frame_count",
                               "tonality_aures", samples, 1, field)
    return tonality_aures_result(values, field)


def tonality_aures_result(values: np.ndarray, field: int) -> TonalityAures:
    """The TonalityAures of the frames of a whole signal."""
    count = values.size
    return TonalityAures(
        time=(np.arange(count) * AURES_HOP_SAMPLES + AURES_FRAME_SAMPLES / 2)
        / SAMPLE_RATE_HZ,
        tonality=values, mean=summary.mean_or_nan(values), max=summary.max_or_nan(values),
        sound_field=sound_field_name(field))


def tonality_ecma(signal: ArrayLike, sound_field: Field = "free", *,
                  sample_rate: int = SAMPLE_RATE_HZ) -> TonalityECMA:
    """Tonality after the ECMA-418-2 hearing model, in tu.

    Takes at least 14592 samples (0.304 s); the sound field selects the
    outer and middle ear filter. The result holds the five frame-by-band
    planes, the time-dependent tonality with its tonal frequency, and the
    representative value.
    """
    samples = _signal_at_48k(signal, sample_rate)
    field = as_sound_field(sound_field)
    sizes = array_sizes()
    planes, count = _framed_values("pq_ecma_tonal_analysis", "pq_ecma_tonal_frame_count",
                                   "tonality_ecma", samples,
                                   sizes.ecma_tonal_planes * sizes.ecma_bands, field)
    return tonality_ecma_result(planes.reshape(sizes.ecma_tonal_planes, count, sizes.ecma_bands),
                                field)


def tonality_ecma_result(planes: np.ndarray, field: int) -> TonalityECMA:
    """The TonalityECMA of the five (frames, 53) planes of a whole signal."""
    count = planes.shape[1]
    tonality, tonality_frequency = summary.ecma_frame_tonality(planes[3], planes[2])
    start_samples = np.arange(count) * ECMA_TONAL_HOP_SAMPLES
    return TonalityECMA(
        time=start_samples / SAMPLE_RATE_HZ, bark_hms=ecma_bark_axis(),
        band_centres_hz=ecma_band_centres_hz(), tonal_loudness=planes[0],
        noise_loudness=planes[1], tonal_frequency=planes[2], specific_tonality=planes[3],
        specific_loudness=planes[4], tonality=tonality, tonality_frequency=tonality_frequency,
        representative=summary.ecma_tonality_representative(tonality),
        sound_field=sound_field_name(field))


def roughness_ecma(signal: ArrayLike, sound_field: Field = "free", *,
                   sample_rate: int = SAMPLE_RATE_HZ) -> RoughnessECMA:
    """Roughness after the ECMA-418-2 hearing model, 50 frames per second.

    Takes at least 15360 samples (0.32 s); the sound field selects the
    outer and middle ear filter. The result holds the specific roughness in
    asper/Bark_HMS (frame by band), the frame roughness in asper and its
    representative value.
    """
    samples = _signal_at_48k(signal, sample_rate)
    field = as_sound_field(sound_field)
    values, count = _framed_values("pq_roughness_ecma", "pq_ecma_roughness_frame_count",
                                   "roughness_ecma", samples, array_sizes().ecma_bands, field)
    return roughness_ecma_result(values.reshape(count, array_sizes().ecma_bands), field)


def roughness_ecma_result(specific: np.ndarray, field: int) -> RoughnessECMA:
    """The RoughnessECMA of the (frames, 53) specific roughness of a whole signal."""
    count = specific.shape[0]
    frame_roughness = summary.ecma_frame_roughness(specific)
    start_samples = np.arange(count) * ECMA_ROUGHNESS_HOP_SAMPLES
    return RoughnessECMA(
        time=start_samples / SAMPLE_RATE_HZ, bark_hms=ecma_bark_axis(),
        band_centres_hz=ecma_band_centres_hz(), specific=specific,
        roughness=frame_roughness,
        representative=summary.ecma_roughness_representative(frame_roughness),
        sound_field=sound_field_name(field))
