"""ECMA-418-2 loudness, and the binaural values of a head and torso recording.

The loudness N(l) of each 256-sample frame of the ECMA-418-2 tonality is
half the band sum of its combined specific loudness (sone_HMS); its single
values are taken over the frames from 0.3 s on: the arithmetic mean, N5,
N10 and Nmax with its time. None of them is the representative loudness
value of ECMA-418-2, which the library does not implement.

Two ears (channel 1 left, channel 2 right) are combined frame by frame and
band by band with the quadratic mean sqrt((l^2 + r^2) / 2) of their combined
specific loudness and of their specific roughness; the binaural loudness and
roughness follow from those by the one-ear rules. The tonality has no
binaural form and stays per ear. :class:`BinauralECMAAnalyser` does this
over a stream, combining each chunk's frames as they come.
"""
from __future__ import annotations

import dataclasses
import math
import threading
from typing import TYPE_CHECKING, Dict, List, NamedTuple, Optional

import numpy as np
from numpy.typing import ArrayLike

from . import metrics, summary
from ._arrays import SAMPLE_RATE_HZ, compact_repr

if TYPE_CHECKING:
    from .analysis import Analysis

UNITS = {"loudness": "sone_HMS", "roughness": "asper_HMS", "tonality": "tu_HMS"}


@dataclasses.dataclass(eq=False)
class LoudnessECMA:
    """ECMA-418-2 loudness over time and its single values (sone_HMS)."""

    time: np.ndarray      # s, frame f at 256 f / 48000
    loudness: np.ndarray  # N(l), sone_HMS
    mean: float = math.nan
    n5: float = math.nan
    n10: float = math.nan
    max: float = math.nan
    max_time: float = math.nan

    def summary(self) -> Dict[str, float]:
        return {"loudness_ecma_mean_sone_hms": self.mean, "loudness_ecma_n5_sone_hms": self.n5,
                "loudness_ecma_max_sone_hms": self.max}


def loudness_ecma_result(loudness: ArrayLike) -> LoudnessECMA:
    """The record of an N(l) series from frame 0."""
    series = np.ascontiguousarray(loudness, dtype=np.float64).reshape(-1)
    time = np.arange(series.size) * metrics.ECMA_TONAL_HOP_SAMPLES / SAMPLE_RATE_HZ
    result = LoudnessECMA(time=time, loudness=series)
    values = summary.ecma_loudness_values(series)
    if values is not None:
        result.mean, result.n5, result.n10 = values["mean"], values["n5"], values["n10"]
        result.max, result.max_time = values["max"], values["max_time_s"]
    return result


@dataclasses.dataclass(eq=False)
class BinauralValues:
    """The binaural ECMA-418-2 loudness and roughness of two ears."""

    loudness_ecma: LoudnessECMA
    roughness_time: np.ndarray  # s, frame s at s / 50
    roughness: np.ndarray       # asper_HMS per frame
    roughness_representative: float  # 90th percentile from 0.3 s on; NaN without such frames

    def summary(self) -> Dict[str, float]:
        return {"binaural_loudness_ecma_mean_sone_hms": self.loudness_ecma.mean,
                "binaural_loudness_ecma_n5_sone_hms": self.loudness_ecma.n5,
                "binaural_loudness_ecma_max_sone_hms": self.loudness_ecma.max,
                "binaural_roughness_ecma_asper_hms": self.roughness_representative}


@dataclasses.dataclass(eq=False)
class BinauralAnalysis:
    """Both ears of a recording: each ear's Analysis, and their binaural values.

    ISO 532-1 loudness, sharpness, the Daniel and Weber roughness, both
    tonalities and the levels are in ``left`` and ``right``; the tonality of
    each ear is ``left.tonality_ecma`` and ``right.tonality_ecma``.
    """

    left: Analysis
    right: Analysis
    binaural: Optional[BinauralValues]
    unavailable: Optional[str] = None  # why there are no binaural values

    def summary(self) -> Dict[str, float]:
        values = {} if self.binaural is None else self.binaural.summary()
        for ear, analysis in (("left", self.left), ("right", self.right)):
            tonality = analysis.tonality_ecma
            values[f"{ear}_tonality_ecma_tu_hms"] = (
                math.nan if tonality is None else tonality.representative)
        return values


def binaural_values(loudness_frames: ArrayLike, roughness_frames: ArrayLike) -> BinauralValues:
    """The record of the binaural N(l) series and the binaural roughness series."""
    roughness = np.ascontiguousarray(roughness_frames, dtype=np.float64).reshape(-1)
    time = np.arange(roughness.size) * metrics.ECMA_ROUGHNESS_HOP_SAMPLES / SAMPLE_RATE_HZ
    return BinauralValues(loudness_ecma=loudness_ecma_result(loudness_frames),
                          roughness_time=time, roughness=roughness,
                          roughness_representative=summary.ecma_roughness_representative(
                              roughness))


class BinauralFrames(NamedTuple):
    """The binaural frames that one call completed."""

    loudness: np.ndarray   # N(l), sone_HMS, one per 256-sample frame
    roughness: np.ndarray  # asper_HMS, one per 20 ms frame


class _Pairing:
    """Frames of one quantity that one ear has given and the other not yet."""

    def __init__(self, total):
        self.pending: List[List[np.ndarray]] = [[], []]
        self.total = total

    def add(self, ear: int, frames: np.ndarray) -> np.ndarray:
        self.pending[ear].append(np.array(frames, dtype=np.float64).reshape(-1, 53))
        left = np.concatenate(self.pending[0]) if self.pending[0] else np.zeros((0, 53))
        right = np.concatenate(self.pending[1]) if self.pending[1] else np.zeros((0, 53))
        both = min(left.shape[0], right.shape[0])
        self.pending = [[left[both:]], [right[both:]]]
        if both == 0:
            return np.zeros(0)
        return self.total(summary.ecma_binaural_specific(left[:both], right[:both]))

    def empty(self) -> bool:
        return all(sum(p.shape[0] for p in side) == 0 for side in self.pending)


class BinauralCombiner:
    """Pairs the two ears' frames as they come and keeps the binaural series.

    Holds only the frames the slower ear has not reached yet.
    """

    def __init__(self):
        self._lock = threading.Lock()
        self._loudness = _Pairing(summary.ecma_frame_loudness)
        self._roughness = _Pairing(summary.ecma_frame_roughness)
        self.loudness: List[np.ndarray] = []
        self.roughness: List[np.ndarray] = []

    def add_loudness(self, ear: int, specific_loudness: np.ndarray) -> np.ndarray:
        """Frames of an ear's combined specific loudness; returns the new binaural N(l)."""
        with self._lock:
            new = self._loudness.add(ear, specific_loudness)
            self.loudness.append(new)
            return new

    def add_roughness(self, ear: int, specific_roughness: np.ndarray) -> np.ndarray:
        """Frames of an ear's specific roughness; returns the new binaural roughness."""
        with self._lock:
            new = self._roughness.add(ear, specific_roughness)
            self.roughness.append(new)
            return new

    def result(self) -> BinauralValues:
        if not (self._loudness.empty() and self._roughness.empty()):
            raise RuntimeError("the two ears gave different frame counts")
        join = lambda parts: np.concatenate(parts) if parts else np.zeros(0)  # noqa: E731
        return binaural_values(join(self.loudness), join(self.roughness))


class BinauralECMAAnalyser:
    """The binaural ECMA-418-2 loudness and roughness over a stream of two ears.

    Runs the tonality and roughness analysers of each ear with the same
    settings and combines the frames of every chunk as they come, so its
    memory is that of the four analysers. ``feed(left, right)`` returns the
    binaural frames that became final, ``finish()`` the rest; ``result()``
    then gives the :class:`BinauralValues`.
    """

    def __init__(self, sound_field: metrics.Field = "free", *, threads: int = 0):
        from .streaming import RoughnessECMAAnalyser, TonalityECMAAnalyser

        self._tonality = [TonalityECMAAnalyser(sound_field, threads=threads) for _ in range(2)]
        self._roughness = [RoughnessECMAAnalyser(sound_field, threads=threads) for _ in range(2)]
        self._combiner = BinauralCombiner()

    def _frames(self, step) -> BinauralFrames:
        loudness, roughness = [], []
        for ear in (0, 1):
            records = step(self._tonality[ear], ear)
            loudness.append(self._combiner.add_loudness(ear, records[:, 4, :]))
            roughness.append(self._combiner.add_roughness(ear, step(self._roughness[ear], ear)))
        return BinauralFrames(np.concatenate(loudness), np.concatenate(roughness))

    def feed(self, left: ArrayLike, right: ArrayLike) -> BinauralFrames:
        """Adds a chunk of each ear (Pa at 48 kHz, the same length)."""
        chunks = [np.asarray(left, dtype=np.float64), np.asarray(right, dtype=np.float64)]
        if chunks[0].shape != chunks[1].shape:
            raise ValueError("the two ears' chunks must have the same length")
        return self._frames(lambda analyser, ear: analyser.feed(chunks[ear]))

    def finish(self) -> BinauralFrames:
        """Ends the recording: the remaining binaural frames."""
        return self._frames(lambda analyser, ear: analyser.finish())

    def result(self) -> BinauralValues:
        """The binaural values of the whole recording (after finish)."""
        return self._combiner.result()

    def close(self) -> None:
        for analyser in self._tonality + self._roughness:
            analyser.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()


__all__ = ["BinauralAnalysis", "BinauralCombiner", "BinauralECMAAnalyser", "BinauralFrames",
           "BinauralValues", "LoudnessECMA", "UNITS", "binaural_values", "loudness_ecma_result"]


# The results print their single values and the shapes of their arrays.
for _result_class in (LoudnessECMA, BinauralValues, BinauralAnalysis):
    _result_class.__repr__ = compact_repr  # type: ignore[assignment]
