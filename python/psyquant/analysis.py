"""Every metric of one signal or one sound file, with the single values of each.

:func:`analyse` takes a signal in memory; :func:`analyse_file` streams a
file in blocks through the analysers of :mod:`psyquant.streaming`, so that a
long file never sits whole in memory. Both measure the level of the signal
and warn (:class:`PsyquantLevelWarning`) when it lies outside the range
where the loudness, roughness and tonality models hold: LZeq outside 0 to
120 dB SPL, or LZpeak above 140 dB SPL.
"""

from __future__ import annotations

import concurrent.futures
import dataclasses
import math
import os
from typing import Any, Callable, Dict, Iterable, List, Optional, Sequence, Tuple, cast

import numpy as np
from numpy.typing import ArrayLike

from . import _warnings
from . import levels as sound_levels
from . import metrics, summary
from ._arrays import (SAMPLE_RATE_HZ, as_signal, as_sound_field, compact_repr,
                      sound_field_name)
from ._library import PsyquantError, level_limits
from ._status import Status
from .dc_offset import OffsetMeter
from .ecma_loudness import (BinauralAnalysis, BinauralCombiner, BinauralValues, LoudnessECMA,
                            loudness_ecma_result)
from .files import (DEFAULT_CALIBRATOR_LEVEL_DB, Calibration, PathLike, RecordingStream,
                    open_recording)
from .raw_input import RawFormat
from .streaming import ANALYSERS

# The analysers from the costliest per second of sound to the cheapest.
ANALYSERS_BY_COST = ("tonality_ecma", "roughness_ecma", "roughness_dw", "tonality_aures",
                     "loudness_time", "loudness")
# The order in which an analysis lists the metrics it could not compute.
UNAVAILABLE_ORDER = {name: index for index, name in enumerate(tuple(ANALYSERS) + ("sharpness",))}

INPUT_TOO_SHORT = Status.INPUT_TOO_SHORT
DEFAULT_PERCENTILES = (5.0, 10.0)
MAP_COLUMNS = 4000  # most map columns kept per metric for drawing a long file

# Single values of an analysis, in report order: column name -> (label, unit).
SUMMARY_COLUMNS = {
    "lzeq_db": ("LZeq", "dB SPL"),
    "laeq_db": ("LAeq", "dB SPL"),
    "lceq_db": ("LCeq", "dB SPL"),
    "lafmax_db": ("LAFmax", "dB SPL"),
    "lasmax_db": ("LASmax", "dB SPL"),
    "lzpeak_db": ("LZpeak", "dB SPL"),
    "loudness_sone": ("N", "sone"),
    "loudness_level_phon": ("Loudness level", "phon"),
    "n_max_sone": ("Nmax", "sone"),
    "n5_sone": ("N5", "sone"),
    "n10_sone": ("N10", "sone"),
    "sharpness_acum": ("Sharpness", "acum"),
    "sharpness_mean_acum": ("Sharpness, mean", "acum"),
    "roughness_dw_mean_asper": ("Roughness DW, mean", "asper"),
    "roughness_dw_max_asper": ("Roughness DW, max", "asper"),
    "tonality_aures_mean_tu": ("Tonality Aures, mean", "tu"),
    "tonality_aures_max_tu": ("Tonality Aures, max", "tu"),
    "tonality_ecma_tu": ("Tonality ECMA", "tu_HMS"),
    "tonality_ecma_max_tu": ("Tonality ECMA, max", "tu_HMS"),
    "roughness_ecma_asper": ("Roughness ECMA, R90", "asper_HMS"),
    "roughness_ecma_max_asper": ("Roughness ECMA, max", "asper_HMS"),
    "loudness_ecma_mean_sone_hms": ("N ECMA, mean", "sone_HMS"),
    "loudness_ecma_n5_sone_hms": ("N5 ECMA", "sone_HMS"),
    "loudness_ecma_max_sone_hms": ("Nmax ECMA", "sone_HMS"),
}

METRICS = ("loudness", "loudness_time", "sharpness", "roughness_dw", "tonality_aures",
           "tonality_ecma", "roughness_ecma")

# Series that the chosen percentiles are taken of: name -> (column prefix, label, unit).
PERCENTILE_SERIES = {
    "loudness": ("n", "N", "sone"),
    "sharpness": ("s", "S", "acum"),
    "roughness_dw": ("roughness_dw", "Roughness DW", "asper"),
    "tonality_aures": ("tonality_aures", "Tonality Aures", "tu"),
    "tonality_ecma": ("tonality_ecma", "Tonality ECMA", "tu"),
    "roughness_ecma": ("roughness_ecma", "Roughness ECMA", "asper"),
}

STANDARDS = {
    "loudness": "ISO 532-1:2017", "loudness_time": "ISO 532-1:2017",
    "sharpness": "DIN 45692:2009", "roughness_dw": "Daniel and Weber 1997",
    "tonality_aures": "Aures 1985", "tonality_ecma": "ECMA-418-2:2025",
    "roughness_ecma": "ECMA-418-2:2025",
}


class PsyquantLevelWarning(UserWarning):
    """The level of a signal lies outside the range where the models hold, or its
    DC offset is a large share of it."""


@dataclasses.dataclass(frozen=True)
class ThreadPlan:
    """How `threads` cores in all are shared within the analysis of one signal.

    Attributes
    ----------
    pool : int
        Analysers that run side by side on a block (0: one after the other,
        on the calling thread).
    helpers : dict
        Worker threads each analyser may start.
    level_helpers : int
        Worker threads of the level meter, which runs alone before the others.
    """

    pool: int
    helpers: Dict[str, int]
    level_helpers: int


def thread_plan(threads: int, wanted: Iterable[str], parallel: bool) -> ThreadPlan:
    """The threads of an analysis that keeps to `threads` cores in all.

    One after the other, each analyser may use every core; side by side, one
    core each, and the cores left over go to the costliest analyser. With
    `threads` 0 no analyser starts threads of its own (side by side: one core
    per analyser).
    """
    names = [name for name in ANALYSERS if name in set(wanted)]
    helpers = dict.fromkeys(names, 0)
    if threads <= 0:
        return ThreadPlan(len(names) if parallel else 0, helpers, 0)
    if not parallel:
        return ThreadPlan(0, dict.fromkeys(names, threads - 1), threads - 1)
    pool = min(threads, len(names))
    costliest = next((name for name in ANALYSERS_BY_COST if name in helpers), None)
    if costliest is not None:
        helpers[costliest] = threads - pool
    return ThreadPlan(pool, helpers, threads - 1)


def _percent_text(p: float) -> str:
    return f"{p:g}".replace(".", "_")


def percentile_column(series: str, p: float) -> str:
    """Summary column of series `series` exceeded for `p` % of the time, e.g. "n5_sone"."""
    prefix, _, unit = PERCENTILE_SERIES[series]
    return f"{prefix}{_percent_text(p)}_{unit}"


def percentile_columns(percentiles: Sequence[float]) -> Dict[str, Tuple[str, str]]:
    """The extra summary columns of chosen percentiles: column -> (label, unit)."""
    columns = {}
    for series, (_, label, unit) in PERCENTILE_SERIES.items():
        for p in percentiles:
            columns[percentile_column(series, p)] = (f"{label}{p:g}", unit)
    return columns


def checked_percentiles(percentiles: Optional[Iterable[float]]) -> Optional[Tuple[float, ...]]:
    if percentiles is None:
        return None
    chosen = tuple(float(p) for p in percentiles)
    for p in chosen:
        if not 0.0 <= p <= 100.0:
            raise ValueError(f"percentiles must lie between 0 and 100, got {p:g}")
    return chosen


@dataclasses.dataclass(eq=False)
class Analysis:
    """All metrics of one mono signal.

    A metric that needs a longer signal than the one given (Daniel-Weber
    roughness 0.2 s, Aures tonality 0.25 s, ECMA-418-2 tonality 0.304 s and
    roughness 0.32 s), or that the library refuses for this signal (e.g. a
    low third-octave band above 120 dB SPL for the loudness), is None, and
    `unavailable` says why; its single values are NaN in :meth:`summary`.

    Attributes
    ----------
    levels : dict
        Sound levels in dB re 20 uPa: LZeq, LAeq, LCeq, LAFmax, LASmax,
        LZpeak (those the library can measure).
    warnings : list of str
        Warnings about the signal (its level, its file), also issued with
        :func:`warnings.warn`.
    channel : int or None
        Channel of the file, from 1; None for a signal given as an array.
    percentiles : tuple or None
        The chosen percentiles (p % of the time exceeded), if any.
    """

    duration: float
    sound_field: str
    loudness: Optional[metrics.StationaryLoudness] = None
    loudness_time: Optional[metrics.TimeVaryingLoudness] = None
    sharpness: Optional[metrics.Sharpness] = None
    roughness_dw: Optional[metrics.RoughnessDW] = None
    tonality_aures: Optional[metrics.TonalityAures] = None
    tonality_ecma: Optional[metrics.TonalityECMA] = None
    roughness_ecma: Optional[metrics.RoughnessECMA] = None
    loudness_ecma: Optional[LoudnessECMA] = None  # from the ECMA-418-2 tonality
    unavailable: dict = dataclasses.field(default_factory=dict)
    levels: dict = dataclasses.field(default_factory=dict)
    warnings: List[str] = dataclasses.field(default_factory=list)
    channel: Optional[int] = None
    percentiles: Optional[Tuple[float, ...]] = None

    def series(self, name: str) -> Optional[np.ndarray]:
        """The time series of `name` (a key of PERCENTILE_SERIES), None if absent."""
        result = {"loudness": self.loudness_time, "sharpness": self.sharpness,
                  "roughness_dw": self.roughness_dw, "tonality_aures": self.tonality_aures,
                  "tonality_ecma": self.tonality_ecma,
                  "roughness_ecma": self.roughness_ecma}[name]
        if result is None:
            return None
        field = {"loudness": "loudness", "sharpness": "sharpness",
                 "roughness_dw": "roughness", "tonality_aures": "tonality",
                 "tonality_ecma": "tonality", "roughness_ecma": "roughness"}[name]
        return getattr(result, field)

    def summary(self) -> Dict[str, float]:
        """Single values of every metric, keyed as in SUMMARY_COLUMNS (NaN if absent),
        then those of the chosen percentiles."""
        values = dict.fromkeys(SUMMARY_COLUMNS, math.nan)
        for name, value in self.levels.items():
            values[sound_levels.COLUMNS[name]] = value
        for name in METRICS:
            result = getattr(self, name)
            if result is not None:
                values.update(result.summary())
        if self.loudness_ecma is not None:
            values.update(self.loudness_ecma.summary())
        for series in PERCENTILE_SERIES:
            for p in self.percentiles or ():
                data = self.series(series)
                values[percentile_column(series, p)] = (
                    math.nan if data is None else summary.exceeded_loudness(data, p))
        return values


def level_warnings(levels: Dict[str, float], channel: Optional[int] = None) -> List[str]:
    """The texts of the level range warnings of one signal."""
    where = f"channel {channel}: " if channel is not None else ""
    texts = []
    limits = level_limits()
    lowest, highest = limits.lowest_model_lzeq_db, limits.highest_model_lzeq_db
    lzeq = levels.get("LZeq", math.nan)
    if lzeq == limits.floor_db:
        texts.append(f"{where}the signal is silent (LZeq {lzeq:.0f} dB SPL, the level floor)")
    elif math.isfinite(lzeq) and not lowest <= lzeq <= highest:
        texts.append(f"{where}LZeq {lzeq:.1f} dB SPL lies outside {lowest:.0f} to {highest:.0f} "
                     "dB SPL, where the loudness, roughness and tonality models hold")
    lzpeak = levels.get("LZpeak", math.nan)
    if math.isfinite(lzpeak) and lzpeak > limits.highest_model_lzpeak_db:
        texts.append(f"{where}LZpeak {lzpeak:.1f} dB SPL lies above "
                     f"{limits.highest_model_lzpeak_db:.0f} dB SPL, where the "
                     "loudness, roughness and tonality models hold")
    return texts


class _MapKeeper:
    """Keeps every frame of a map, or the means over `step` consecutive frames."""

    def __init__(self, step: int):
        self.step = max(int(step), 1)
        self.blocks: List[np.ndarray] = []
        self._sum: Optional[np.ndarray] = None
        self._count = 0

    def add(self, frames: np.ndarray) -> None:
        if frames.shape[0] == 0:
            return
        if self.step == 1:
            self.blocks.append(np.array(frames, copy=True))
            return
        index = 0
        while index < frames.shape[0]:
            take = min(self.step - self._count, frames.shape[0] - index)
            part = frames[index:index + take].sum(axis=0)
            self._sum = part if self._sum is None else self._sum + part
            self._count += take
            index += take
            if self._count == self.step:
                assert self._sum is not None
                self.blocks.append((self._sum / self.step)[np.newaxis])
                self._sum, self._count = None, 0

    def result(self, frame_shape: Tuple[int, ...]) -> np.ndarray:
        blocks = list(self.blocks)
        if self._count:
            assert self._sum is not None
            blocks.append((self._sum / self._count)[np.newaxis])
        if not blocks:
            return np.zeros((0,) + frame_shape)
        return np.concatenate(blocks)


def _map_time(time: np.ndarray, step: int) -> Optional[np.ndarray]:
    return None if step == 1 else time[::step]


class _ChannelRun:
    """The analysers of one channel, fed block by block."""

    def __init__(self, field: int, wanted: set, threads: ThreadPlan, map_step: Dict[str, int],
                 combiner: Optional[BinauralCombiner] = None, ear: int = 0,
                 measure_levels: bool = True):
        self.field = field
        self.combiner, self.ear = combiner, ear
        self.ecma_loudness: List[np.ndarray] = []
        self.analysers = {name: ANALYSERS[name](field, threads=threads.helpers[name])
                          for name in ANALYSERS if name in wanted}
        self.map_step = map_step
        self.keep_sharpness = "sharpness" in wanted
        self.loudness_series: List[np.ndarray] = []
        self.sharpness_series: List[np.ndarray] = []
        self.frame_series: Dict[str, List[np.ndarray]] = {name: [] for name in ANALYSERS}
        self.ecma_frequency: List[np.ndarray] = []
        self.maps = {name: _MapKeeper(map_step.get(name, 1))
                     for name in ("loudness_time", "tonality_ecma", "roughness_ecma")}
        self.failures: Dict[str, PsyquantError] = {}
        self.levels = sound_levels.LevelMeter(threads.level_helpers) if measure_levels \
            else None
        self.samples = 0

    def _take(self, name: str, frames) -> None:
        if frames is None:
            return
        if name == "loudness_time":
            self.loudness_series.append(frames.loudness)
            if self.keep_sharpness:
                self.sharpness_series.append(metrics.sharpness_series(frames.specific))
            self.maps[name].add(frames.specific)
        elif name == "tonality_ecma":
            tonality, frequency = summary.ecma_frame_tonality(frames[:, 3, :], frames[:, 2, :])
            self.frame_series[name].append(tonality)
            self.ecma_frequency.append(frequency)
            self.ecma_loudness.append(summary.ecma_frame_loudness(frames[:, 4, :]))
            if self.combiner is not None:
                self.combiner.add_loudness(self.ear, frames[:, 4, :])
            self.maps[name].add(frames)
        elif name == "roughness_ecma":
            self.frame_series[name].append(summary.ecma_frame_roughness(frames))
            if self.combiner is not None:
                self.combiner.add_roughness(self.ear, frames)
            self.maps[name].add(frames)
        else:
            self.frame_series[name].append(frames)

    def _step(self, name: str, analyser, block: Optional[np.ndarray]) -> None:
        if name in self.failures:
            return
        try:
            frames = analyser.finish() if block is None else analyser.feed(block)
        except PsyquantError as error:
            self.failures[name] = error
            return
        if name == "loudness":
            if block is None:
                self.stationary = frames
            return
        self._take(name, frames)

    def feed(self, block: np.ndarray, pool=None) -> None:
        block = as_signal(block)
        self.samples += block.size
        if self.levels is not None:
            self.levels.feed(block)
        self._all(block, pool)

    def _all(self, block, pool) -> None:
        if pool is None:
            for name, analyser in self.analysers.items():
                self._step(name, analyser, block)
        else:
            list(pool.map(lambda item: self._step(item[0], item[1], block),
                          self.analysers.items()))

    def finish(self, pool=None) -> Dict[str, object]:
        self.stationary = None
        self._all(None, pool)
        for analyser in self.analysers.values():
            analyser.close()
        return self._results()

    def _results(self) -> Dict[str, object]:
        results = {}
        field = self.field
        joined = {name: (np.concatenate(parts) if parts else np.zeros(0))
                  for name, parts in self.frame_series.items()}
        if "loudness" in self.analysers and "loudness" not in self.failures:
            results["loudness"] = self.stationary
        if "loudness_time" in self.analysers and "loudness_time" not in self.failures:
            loudness = np.concatenate(self.loudness_series)
            step = self.maps["loudness_time"].step
            result = metrics.time_varying_result(
                loudness, self.maps["loudness_time"].result((metrics.BARK_POINTS,)), field)
            result.map_step, result.map_time = step, _map_time(result.time, step)
            results["loudness_time"] = result
            if self.keep_sharpness and "loudness" in results:
                series = np.concatenate(self.sharpness_series)
                results["sharpness"] = metrics.Sharpness(
                    stationary=cast(float, metrics.sharpness_din(results["loudness"].specific)),
                    time=result.time, sharpness=series, mean=summary.mean_or_nan(series))
        if "roughness_dw" in self.analysers and "roughness_dw" not in self.failures:
            results["roughness_dw"] = metrics.roughness_dw_result(joined["roughness_dw"])
        if "tonality_aures" in self.analysers and "tonality_aures" not in self.failures:
            results["tonality_aures"] = metrics.tonality_aures_result(
                joined["tonality_aures"], field)
        if "tonality_ecma" in self.analysers and "tonality_ecma" not in self.failures:
            results["tonality_ecma"] = self._tonality_ecma(joined["tonality_ecma"])
            results["loudness_ecma"] = loudness_ecma_result(
                np.concatenate(self.ecma_loudness) if self.ecma_loudness else np.zeros(0))
        if "roughness_ecma" in self.analysers and "roughness_ecma" not in self.failures:
            results["roughness_ecma"] = self._roughness_ecma(joined["roughness_ecma"])
        return results

    def _tonality_ecma(self, tonality: np.ndarray) -> metrics.TonalityECMA:
        keeper = self.maps["tonality_ecma"]
        records = keeper.result((metrics.ECMA_TONAL_PLANES, metrics.ECMA_BANDS))
        planes = np.ascontiguousarray(records.transpose(1, 0, 2))
        count = tonality.size
        start_samples = np.arange(count) * metrics.ECMA_TONAL_HOP_SAMPLES
        time = start_samples / SAMPLE_RATE_HZ
        return metrics.TonalityECMA(
            time=time, bark_hms=metrics.ecma_bark_axis(),
            band_centres_hz=metrics.ecma_band_centres_hz(), tonal_loudness=planes[0],
            noise_loudness=planes[1], tonal_frequency=planes[2], specific_tonality=planes[3],
            specific_loudness=planes[4], tonality=tonality,
            tonality_frequency=np.concatenate(self.ecma_frequency),
            representative=summary.ecma_tonality_representative(tonality),
            sound_field=sound_field_name(self.field), map_step=keeper.step,
            map_time=_map_time(time, keeper.step))

    def _roughness_ecma(self, roughness: np.ndarray) -> metrics.RoughnessECMA:
        keeper = self.maps["roughness_ecma"]
        count = roughness.size
        start_samples = np.arange(count) * metrics.ECMA_ROUGHNESS_HOP_SAMPLES
        time = start_samples / SAMPLE_RATE_HZ
        return metrics.RoughnessECMA(
            time=time, bark_hms=metrics.ecma_bark_axis(),
            band_centres_hz=metrics.ecma_band_centres_hz(),
            specific=keeper.result((metrics.ECMA_BANDS,)), roughness=roughness,
            representative=summary.ecma_roughness_representative(roughness),
            sound_field=sound_field_name(self.field), map_step=keeper.step,
            map_time=_map_time(time, keeper.step))


def wanted_metrics(metrics_to_run: Iterable[str]) -> set:
    wanted = set(metrics_to_run)
    unknown = wanted - set(METRICS)
    if unknown:
        raise ValueError(f"unknown metrics {sorted(unknown)}; choose from {METRICS}")
    if "sharpness" in wanted:
        wanted |= {"loudness", "loudness_time"}
    return wanted


def ordered_unavailable(reasons: Dict[str, str]) -> Dict[str, str]:
    """The reasons by metric in the analysers' order, whichever of them failed first."""
    return dict(sorted(reasons.items(), key=lambda item: UNAVAILABLE_ORDER[item[0]]))


def _analysis(run: _ChannelRun, results: Dict[str, Any], wanted: set, field: int,
              channel: Optional[int], percentiles, offset: Optional[OffsetMeter],
              stacklevel: int = 3) -> Analysis:
    unavailable = {}
    for name, error in run.failures.items():
        if error.status == INPUT_TOO_SHORT:
            unavailable[name] = f"signal too short: {error.reason}" if error.reason \
                else "signal too short"
        else:
            unavailable[name] = f"{error.message} (status {int(error.status)})" + (
                f": {error.reason}" if error.reason else "")
    if "sharpness" in wanted and "sharpness" not in results:
        unavailable["sharpness"] = unavailable.get("loudness", unavailable.get(
            "loudness_time", "signal too short"))
    unavailable = ordered_unavailable(unavailable)
    levels = run.levels.result() if run.levels is not None else {}
    texts = level_warnings(levels, channel)
    dc_text = offset.warning(channel) if offset is not None and run.levels is not None else None
    if dc_text is not None:
        texts.append(dc_text)
    for text in texts:
        _warnings.warn(PsyquantLevelWarning(text), stacklevel=stacklevel)
    return Analysis(duration=run.samples / SAMPLE_RATE_HZ, sound_field=sound_field_name(field),
                    unavailable=unavailable, levels=levels, warnings=texts, channel=channel,
                    percentiles=percentiles, **results)


def analyse(signal: ArrayLike, sound_field: metrics.Field = "free", *,
            metrics_to_run: Iterable[str] = METRICS, threads: int = 0,
            percentiles: Optional[Iterable[float]] = None,
            sample_rate: int = SAMPLE_RATE_HZ, binaural: bool = False):
    """Computes every metric (or those named in `metrics_to_run`) of a signal.

    Parameters
    ----------
    signal : array_like, 1-D
        Sound pressure in Pa at 48 kHz (or at `sample_rate`, converted with libsoxr).
    sound_field : {"free", "diffuse"}
    metrics_to_run : iterable of str
        A subset of psyquant.analysis.METRICS; "sharpness" needs both loudness
        metrics and computes them.
    threads : int
        Cores the call uses at most (0: the calling thread alone); the
        analysers run one after the other, each with `threads` - 1 worker
        threads. Results do not depend on it.
    percentiles : iterable of float, optional
        Also give N, S and the roughness and tonality series exceeded for
        each p % of the time, e.g. (1, 5, 10, 50, 90).
    binaural : bool
        `signal` is a (2, n) array, the left and right ear of a head and
        torso simulator: each ear is analysed as a channel, and their
        ECMA-418-2 loudness and roughness are combined (quadratic mean, band
        by band and frame by frame; see :mod:`psyquant.ecma_loudness`). Both
        ECMA-418-2 analyses then always run.

    Returns
    -------
    Analysis, or BinauralAnalysis with `binaural`
    """
    if binaural:
        return _analyse_binaural(signal, sound_field, metrics_to_run, threads, percentiles,
                                 sample_rate)
    samples = metrics._signal_at_48k(signal, sample_rate)
    field = as_sound_field(sound_field)
    wanted = wanted_metrics(metrics_to_run)
    chosen = checked_percentiles(percentiles)
    run = _ChannelRun(field, wanted, thread_plan(threads, wanted, False), {})
    run.feed(samples)
    results = run.finish()
    return _analysis(run, results, wanted, field, None, chosen, _offset_of(signal))


def _offset_of(signal: ArrayLike) -> OffsetMeter:
    """The DC offset of a signal as given, before any rate conversion."""
    offset = OffsetMeter()
    offset.feed(signal)
    return offset


def _ears(signal: ArrayLike) -> np.ndarray:
    ears = np.asarray(signal, dtype=np.float64)
    if ears.ndim != 2 or ears.shape[0] != 2:
        channels = 1 if ears.ndim == 1 else ears.shape[0]
        raise ValueError("binaural analysis needs a (2, n) array, the left and right ear; "
                         f"got {channels} channel(s) (shape {ears.shape})")
    return ears


def _binaural_result(combiner: BinauralCombiner, runs) -> Tuple[Optional[BinauralValues],
                                                                  Optional[str]]:
    failed = [f"{'left' if ear == 0 else 'right'} ear: {name}" for ear, run in enumerate(runs)
              for name in ("tonality_ecma", "roughness_ecma") if name in run.failures]
    if failed:
        return None, "not computed: " + "; ".join(failed)
    return combiner.result(), None


def _analyse_binaural(signal, sound_field, metrics_to_run, threads, percentiles, sample_rate):
    ears = _ears(signal)
    field = as_sound_field(sound_field)
    wanted = wanted_metrics(metrics_to_run) | {"tonality_ecma", "roughness_ecma"}
    chosen = checked_percentiles(percentiles)
    combiner = BinauralCombiner()
    plan = thread_plan(threads, wanted, False)
    runs = [_ChannelRun(field, wanted, plan, {}, combiner, ear) for ear in (0, 1)]
    analyses = []
    for ear, run in enumerate(runs):
        run.feed(metrics._signal_at_48k(ears[ear], sample_rate))
        analyses.append(_analysis(run, run.finish(), wanted, field, ear + 1, chosen,
                                  _offset_of(ears[ear]), stacklevel=4))
    values, reason = _binaural_result(combiner, runs)
    return BinauralAnalysis(left=analyses[0], right=analyses[1], binaural=values,
                            unavailable=reason)


@dataclasses.dataclass(eq=False)
class FileAnalysis:
    """Every metric of every analysed channel of one sound file.

    Attributes
    ----------
    path : str
    channels : list of Analysis
        One per analysed channel, in file order; ``analysis.channel`` counts from 1.
    channel_count : int
        Channels of the file.
    source_rate : int
        Sample rate of the file, Hz.
    calibration : Calibration
    warnings : list of str
        About the file itself (e.g. shorter than its header says).
    map_steps : dict
        Frames averaged per map column, by metric, where a long file was
        decimated for drawing (empty when every frame was kept).
    binaural : BinauralValues or None
        With ``binaural=True``: the two ears' ECMA-418-2 loudness and
        roughness combined (channel 1 left, channel 2 right).
    """

    path: str
    channels: List[Analysis]
    channel_count: int
    source_rate: int
    calibration: Calibration
    warnings: List[str] = dataclasses.field(default_factory=list)
    map_steps: Dict[str, int] = dataclasses.field(default_factory=dict)
    binaural: Optional[BinauralValues] = None

    def __getitem__(self, index: int) -> Analysis:
        return self.channels[index]

    def __len__(self) -> int:
        return len(self.channels)


def _map_steps(expected_samples: int, columns: Optional[int]) -> Dict[str, int]:
    if columns is None:
        return {}
    hops = {"loudness_time": metrics.LOUDNESS_HOP_SAMPLES,
            "tonality_ecma": metrics.ECMA_TONAL_HOP_SAMPLES,
            "roughness_ecma": metrics.ECMA_ROUGHNESS_HOP_SAMPLES}
    steps = {}
    for name, hop in hops.items():
        frames = expected_samples // hop + 2
        step = max(1, math.ceil(frames / columns))
        if step > 1:
            steps[name] = step
    return steps


def analyse_file(path: PathLike, sound_field: metrics.Field = "free", *,
                 channels: Optional[Sequence[int]] = None,
                 full_scale_db: Optional[float] = None, pa_per_unit: Optional[float] = None,
                 calibration_file: Optional[PathLike] = None,
                 calibration_level_db: float = DEFAULT_CALIBRATOR_LEVEL_DB,
                 calibration_channel: int = 1, metrics_to_run: Iterable[str] = METRICS,
                 threads: int = 0, percentiles: Optional[Iterable[float]] = None,
                 map_columns: Optional[int] = MAP_COLUMNS,
                 progress: Optional[Callable[[float], None]] = None,
                 parallel: bool = True, binaural: bool = False,
                 raw: Optional[RawFormat] = None) -> FileAnalysis:
    """Analyses a sound file block by block, without holding it in memory.

    The file is read through soundfile in blocks, calibrated, converted to
    48 kHz with libsoxr and fed to one analyser per metric and channel. Kept
    are the series the single values need (the frame totals) and, for
    drawing, the maps (specific loudness, tonality and roughness by band):
    every frame of them, or for a long file the means over consecutive frames
    so that at most `map_columns` remain (None: keep every frame).

    Parameters
    ----------
    path : str or path-like
    sound_field : {"free", "diffuse"}
    channels : sequence of int, optional
        Channels to analyse, from 1 (default: all).
    full_scale_db, pa_per_unit, calibration_file, calibration_level_db, calibration_channel
        The calibration, as for :func:`psyquant.load`.
    metrics_to_run, percentiles
        As for :func:`analyse`.
    threads : int
        Cores the call uses at most (see :func:`thread_plan`): side by side,
        one per analyser and the rest to the ECMA-418-2 tonality; 0: one per
        analyser, none of which starts threads of its own.
    map_columns : int or None
        Most frames kept per map.
    progress : callable, optional
        Called with the fraction of the file done (0 to 1) after each block.
    parallel : bool
        Run the analysers of a block side by side in threads (the library
        releases the interpreter lock); results do not depend on it.
    binaural : bool
        The file is a two-channel recording of a head and torso simulator
        (channel 1 left ear, channel 2 right): also combine the two ears'
        ECMA-418-2 loudness and roughness as the frames come
        (``FileAnalysis.binaural``). Refused for any other channel count.
    raw : RawFormat, optional
        The file holds headerless samples of this encoding, rate and channel
        count, as for :func:`psyquant.load`.

    Returns
    -------
    FileAnalysis
    """
    stream = open_recording(path, full_scale_db=full_scale_db, pa_per_unit=pa_per_unit,
                            calibration_file=calibration_file,
                            calibration_level_db=calibration_level_db,
                            calibration_channel=calibration_channel, raw=raw)
    field = as_sound_field(sound_field)
    wanted = wanted_metrics(metrics_to_run)
    chosen = checked_percentiles(percentiles)
    numbers = list(range(1, stream.channels + 1)) if channels is None else list(channels)
    for number in numbers:
        if not 1 <= number <= stream.channels:
            raise ValueError(f"channel {number} does not exist: {os.path.basename(stream.path)} "
                             f"has {stream.channels} channel(s), numbered from 1")
    combiner = None
    if binaural:
        if stream.channels != 2 or numbers != [1, 2]:
            raise ValueError(f"binaural analysis needs a two-channel recording (left ear, right "
                             f"ear); {os.path.basename(stream.path)} has {stream.channels} "
                             "channel(s)" + ("" if channels is None else " and channels were "
                                             "chosen"))
        combiner = BinauralCombiner()
        wanted |= {"tonality_ecma", "roughness_ecma"}
    return analyse_stream(stream, field, wanted, chosen, numbers, threads, map_columns,
                           progress, parallel, combiner)


def analyse_stream(stream: RecordingStream, field: int, wanted: set,
                   chosen: Optional[Tuple[float, ...]], numbers: List[int], threads: int,
                   map_columns: Optional[int] = MAP_COLUMNS,
                   progress: Optional[Callable[[float], None]] = None, parallel: bool = False,
                   combiner: Optional[BinauralCombiner] = None,
                   measure_levels: bool = True) -> FileAnalysis:
    """The channels `numbers` (from 1) of an open recording, through the analysers of
    `wanted` (see :func:`analyse_file` for the rest).

    Without `measure_levels` the levels, and the warnings made of them and of
    the DC offset, are left out: another analysis of the same channel gives
    them. Each metric's results do not depend on which others run beside it.
    """
    steps = _map_steps(stream.expected_samples, map_columns)
    plan = thread_plan(threads, wanted, parallel)
    runs = [_ChannelRun(field, wanted, plan, steps, combiner, ear, measure_levels)
            for ear, _ in enumerate(numbers)]
    stream.selected = list(numbers)
    expected = max(stream.expected_samples, 1)
    pool = (concurrent.futures.ThreadPoolExecutor(max_workers=plan.pool)
            if plan.pool > 0 else None)
    try:
        for block in stream:
            for row, run in zip(block, runs):
                run.feed(row, pool)
            if progress is not None:
                # The end of the recording still has work to do: 100 % comes after it.
                progress(min(runs[0].samples / expected, 0.99))
        results = [run.finish(pool) for run in runs]
        if progress is not None:
            progress(1.0)
    finally:
        if pool is not None:
            pool.shutdown()
    analyses = [_analysis(run, result, wanted, field, number, chosen, offset, stacklevel=4)
                for number, run, result, offset in zip(numbers, runs, results, stream.offsets)]
    values = _binaural_result(combiner, runs)[0] if combiner is not None else None
    return FileAnalysis(path=stream.path, channels=analyses, channel_count=stream.channels,
                        source_rate=stream.source_rate, calibration=stream.calibration,
                        warnings=list(stream.warnings), map_steps=steps, binaural=values)


def summary_label(column: str) -> str:
    """Label with unit of a summary column, e.g. "N5 / sone"."""
    label, unit = SUMMARY_COLUMNS[column]
    return f"{label} / {unit}"


# Decimals of a single value on the page and in tables, by unit: steps finer
# than the models resolve are not shown.
DECIMALS = {"dB SPL": 1, "phon": 1, "sone": 2, "acum": 2, "asper": 3, "tu": 3, "sone_HMS": 2,
            "asper_HMS": 3, "tu_HMS": 3}


def format_value(value: Optional[float], unit: Optional[str] = None) -> str:
    """A single value for display: fixed decimals for its unit, "n/a" for NaN."""
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "n/a"
    if unit in DECIMALS:
        return f"{value:.{DECIMALS[unit]}f}"
    return f"{value:#.4g}".rstrip(".")


__all__ = ["Analysis", "BinauralAnalysis", "FileAnalysis", "METRICS", "PsyquantLevelWarning",
           "SUMMARY_COLUMNS",
           "analyse", "analyse_file"]


# An analysis prints its results compactly, not every frame.
Analysis.__repr__ = compact_repr  # type: ignore[assignment]
FileAnalysis.__repr__ = compact_repr  # type: ignore[assignment]
