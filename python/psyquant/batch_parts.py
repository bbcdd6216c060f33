"""A file's analysis in parts that workers run side by side, and the rows made of them.

A short file is one part: all its channels and metrics. A long file is split
into one part per channel and metric group, so that many workers serve it
at once; each part reads the file itself and runs only its own analysers.
Each metric's results do not depend on which others run beside it, so the
rows assembled from the parts hold the very numbers, in the very order, of
the whole analysis. The levels, and the warnings made of them, come from the
first group of each channel.
"""

from __future__ import annotations

import dataclasses
import math
import os
from typing import Any, Dict, List, Optional, Sequence, Tuple

from . import _warnings
from .analysis import (ANALYSERS_BY_COST, METRICS, SUMMARY_COLUMNS, Analysis, analyse_stream,
                       checked_percentiles, ordered_unavailable, percentile_columns,
                       wanted_metrics)
from ._arrays import as_sound_field
from .files import Calibration, PathLike, RecordingStream, open_recording
from .raw_input import RawFormat

# Metrics that run together in one part: sharpness is made of both
# loudness analyses, and the ECMA-418-2 loudness of the tonality's frames.
METRIC_GROUPS = (("loudness", "loudness_time", "sharpness"), ("roughness_dw",),
                 ("tonality_aures",), ("tonality_ecma",), ("roughness_ecma",))

# The groups from the costliest per second of sound to the cheapest: within a
# file the costly parts start first, so that they do not finish last.
GROUPS_BY_COST = tuple(sorted(METRIC_GROUPS, key=lambda group: min(
    ANALYSERS_BY_COST.index(name) for name in group if name in ANALYSERS_BY_COST)))

BASE_COLUMNS = ("path", "channel", "duration_s", "sound_field", "calibration", "warnings",
                "error")


@dataclasses.dataclass(frozen=True)
class FilePlan:
    """What a worker found when it opened a file: its calibration, channels and length,
    or the error that ends its analysis."""

    path: str
    calibration: Optional[Calibration] = None
    channels: int = 0
    duration_s: float = math.nan
    error: str = ""
    raw: Optional[RawFormat] = None


@dataclasses.dataclass(frozen=True)
class FilePart:
    """Channels (from 1; None: all) and metrics that one task analyses."""

    channels: Optional[Tuple[int, ...]]
    metrics: Tuple[str, ...]
    measure_levels: bool

    def priority(self, duration_s: float) -> int:
        """Dask priority: longer files first, and within one the costlier groups."""
        rank = len(GROUPS_BY_COST)
        if self.metrics in GROUPS_BY_COST:
            rank = GROUPS_BY_COST.index(self.metrics)
        milliseconds = int(duration_s * 1000.0) if math.isfinite(duration_s) else 0
        return milliseconds * (len(GROUPS_BY_COST) + 1) + len(GROUPS_BY_COST) - rank


@dataclasses.dataclass
class ChannelPart:
    """The single values of one channel from one part, with what they need for a row."""

    channel: int
    duration: float
    sound_field: str
    values: Dict[str, float]
    unavailable: Dict[str, str]
    warnings: List[str]
    analysis: Optional[Analysis] = None


@dataclasses.dataclass
class PartResult:
    """What one part gives back: its channels, the file's warnings, or its error."""

    channels: List[ChannelPart] = dataclasses.field(default_factory=list)
    file_warnings: List[str] = dataclasses.field(default_factory=list)
    error: str = ""


def _error_text(error: BaseException) -> str:
    return f"{type(error).__name__}: {error}"


def plan_file(path: PathLike, calibration: Dict[str, Any],
              raw: Optional[RawFormat] = None) -> FilePlan:
    """Opens a file and its calibration; never raises, the plan holds the error."""
    path = os.fspath(path)
    try:
        with _warnings.quiet():  # reported in the table's warnings column instead
            stream = open_recording(path, raw=raw, **calibration)
        return FilePlan(path, stream.calibration, stream.channels,
                        stream.frames / stream.source_rate, raw=raw)
    except Exception as error:  # reported in the file's row, the batch goes on
        return FilePlan(path, error=_error_text(error))


def file_parts(plan: FilePlan, split_s: Optional[float]) -> List[FilePart]:
    """The parts of a file: the whole file, or for one at least `split_s` long, one
    part per channel and metric group."""
    if plan.error or split_s is None or not plan.duration_s >= split_s:
        return [FilePart(None, METRICS, True)]
    return [FilePart((channel,), group, index == 0)
            for channel in range(1, plan.channels + 1)
            for index, group in enumerate(METRIC_GROUPS)]


def analyse_part(plan: FilePlan, part: FilePart, sound_field: str, threads: int,
                 percentiles: Optional[Sequence[float]], time_series: bool) -> PartResult:
    """Runs one part of a file on a worker; never raises, the result holds the error."""
    try:
        assert plan.calibration is not None
        with _warnings.quiet():
            stream = RecordingStream(plan.path, plan.calibration, raw=plan.raw)
            numbers = list(part.channels or range(1, stream.channels + 1))
            result = analyse_stream(stream, as_sound_field(sound_field),
                                    wanted_metrics(part.metrics),
                                    checked_percentiles(percentiles), numbers, threads,
                                    measure_levels=part.measure_levels)
        channels = [ChannelPart(a.channel or 0, a.duration, a.sound_field, a.summary(),
                                dict(a.unavailable), list(a.warnings),
                                a if time_series else None)
                    for a in result.channels]
        return PartResult(channels, list(result.warnings))
    except Exception as error:  # reported in the file's row, the batch goes on
        return PartResult(error=_error_text(error))


def table_columns(percentiles: Optional[Sequence[float]]) -> Dict[str, Tuple[str, str]]:
    """The value columns of the table: every single value, then the chosen percentiles."""
    return dict(SUMMARY_COLUMNS, **percentile_columns(percentiles or ()))


def error_row(path: str, error: str, columns: Dict[str, Tuple[str, str]]) -> dict:
    """The one row of a file that could not be analysed."""
    row: Dict[str, Any] = dict.fromkeys(columns, math.nan)
    row.update(path=path, channel=None, duration_s=math.nan, sound_field="", calibration="",
               warnings="", error=error)
    return row


def _merged_values(pieces: List[ChannelPart]) -> Dict[str, float]:
    # Each value is made by one part; the others have NaN for it.
    merged = dict(pieces[0].values)
    for piece in pieces[1:]:
        for column, value in piece.values.items():
            if math.isnan(merged[column]):
                merged[column] = value
    return merged


def _merged_analysis(pieces: List[ChannelPart], unavailable: Dict[str, str],
                     warnings_: List[str]) -> Analysis:
    parts = [piece.analysis for piece in pieces if piece.analysis is not None]
    results = {name: next((getattr(a, name) for a in parts if getattr(a, name) is not None),
                          None)
               for name in METRICS + ("loudness_ecma",)}
    levels: Dict[str, float] = next((a.levels for a in parts if a.levels), {})
    return dataclasses.replace(parts[0], unavailable=unavailable, levels=dict(levels),
                               warnings=list(warnings_), **results)


def file_rows(plan: FilePlan, results: List[PartResult], columns: Dict[str, Tuple[str, str]],
              time_series: bool) -> Tuple[List[dict], Dict[Tuple[str, int], Analysis]]:
    """The rows of one file (one per channel, in channel order) assembled from its parts,
    and with `time_series` its analyses by (path, channel)."""
    failure = plan.error or next((result.error for result in results if result.error), "")
    if failure:
        return [error_row(plan.path, failure, columns)], {}
    assert plan.calibration is not None
    by_channel: Dict[int, List[ChannelPart]] = {}
    for result in results:
        for piece in result.channels:
            by_channel.setdefault(piece.channel, []).append(piece)
    rows, analyses = [], {}
    for channel in sorted(by_channel):
        pieces = by_channel[channel]
        unavailable = ordered_unavailable({name: reason for piece in pieces
                                           for name, reason in piece.unavailable.items()})
        channel_warnings = [text for piece in pieces for text in piece.warnings]
        row: Dict[str, Any] = {
            "path": plan.path, "channel": channel, "duration_s": pieces[0].duration,
            "sound_field": pieces[0].sound_field, "calibration": plan.calibration.description,
            "warnings": "; ".join(results[0].file_warnings + channel_warnings),
            "error": "; ".join(f"{name}: {reason}" for name, reason in unavailable.items())}
        row.update(_merged_values(pieces))
        rows.append(row)
        if time_series:
            analyses[(plan.path, channel)] = _merged_analysis(pieces, unavailable,
                                                              channel_warnings)
    return rows, analyses
