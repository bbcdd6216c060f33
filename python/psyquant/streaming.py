"""Analysers that run over a stream of any length: feed chunks, get frames.

Each analyser wraps one of the library's streaming analysers::

    analyser = psyquant.streaming.RoughnessDWAnalyser()
    for chunk in chunks:                   # Pa at 48 kHz, any sizes
        frames = analyser.feed(chunk)      # the frames that became final
    frames = analyser.finish()             # the rest

The frames of all feeds and the finish, concatenated, are bit for bit those
of the one-shot function over the whole recording, however it was cut into
chunks. Working memory does not grow with the recording. Frames:

* LoudnessTimeAnalyser: LoudnessFrames(loudness (n,), specific (n, 240));
* RoughnessDWAnalyser, TonalityAuresAnalyser: (n,) arrays;
* TonalityECMAAnalyser: (n, 5, 53) records, plane p (tonal loudness, noise
  loudness, tonal frequency, specific tonality, specific loudness) by band;
* RoughnessECMAAnalyser: (n, 53) specific roughness;
* LoudnessStationaryAnalyser: nothing until finish(), which returns a
  StationaryLoudness.

``threads`` is the most worker threads the analyser may start (0, the
default, none); it never changes a result. An analyser is used by one thread
at a time. After a failure (a non-finite sample, say) every later call
raises the same PsyquantError until reset().

Where the loaded library does not yet have a family's streaming analyser,
its class keeps the samples and runs the one-shot function at finish(): the
same frames, but memory that grows with the recording.
"""

from __future__ import annotations

import ctypes
from typing import List, NamedTuple, Optional

import numpy as np
from numpy.typing import ArrayLike

from . import metrics
from ._arrays import SAMPLE_RATE_HZ, as_signal, as_sound_field, sound_field_name
from ._library import PsyquantError, StreamSettings, library, raise_status
from ._status import Status


class LoudnessFrames(NamedTuple):
    """Frames of the time-varying loudness: totals in sone, patterns in sone/Bark."""

    loudness: np.ndarray
    specific: np.ndarray


def _validated_threads(threads: int) -> int:
    if isinstance(threads, bool) or not isinstance(threads, (int, np.integer)):
        raise TypeError(f"threads must be a whole number, got {threads!r}")
    if threads < 0:
        raise ValueError(f"threads must be 0 or more, got {threads}")
    return int(threads)


class _FramedAnalyser:
    """Common driver: the library's analyser, or the one-shot fallback."""

    family = ""        # C family name: pq_<family>_analyser_*
    metric = ""        # name in psyquant.analysis.METRICS, for messages
    width = 1          # doubles per frame of the first output
    has_field = True

    def __init__(self, sound_field: metrics.Field = "free", *, threads: int = 0):
        self.field = as_sound_field(sound_field) if self.has_field else 0
        self.sound_field = sound_field_name(self.field)
        self.threads = _validated_threads(threads)
        self.samples_fed = 0
        self.frames_delivered = 0
        self._finished = False
        self._failure: Optional[PsyquantError] = None
        self._handle = ctypes.c_void_p()
        self._kept: List[np.ndarray] = []
        self.native = library().has(f"pq_{self.family}_analyser_create")
        if self.native:
            settings = StreamSettings(SAMPLE_RATE_HZ, self.field, self.threads)
            self._call("create", ctypes.byref(settings), ctypes.byref(self._handle))

    # -- the library ----------------------------------------------------
    def _function(self, step: str):
        return library().function(f"pq_{self.family}_analyser_{step}")

    def _call(self, step: str, *arguments) -> None:
        status = self._function(step)(*arguments)
        if status != Status.OK:
            raise_status(status, f"pq_{self.family}_analyser_{step}", self.metric,
                         self.samples_fed)

    def _outputs(self, count: int) -> List[np.ndarray]:
        return [np.zeros(count * self.width)]

    def _frames(self, outputs: List[np.ndarray], count: int):
        return outputs[0][:count * self.width].reshape(self._shape(count))

    def _shape(self, count: int):
        return (count,) if self.width == 1 else (count, self.width)

    def _run(self, step: str, samples: Optional[np.ndarray]):
        frames = ctypes.c_size_t(0)
        if step == "push":
            self._call("push_frames", self._handle, samples.size, ctypes.byref(frames))
        else:
            self._call("finish_frames", self._handle, ctypes.byref(frames))
        outputs = self._outputs(frames.value)
        arguments = [self._handle]
        if step == "push":
            arguments += [samples.ctypes.data, samples.size]
        for output in outputs:
            arguments += [output.ctypes.data, output.size]
        written = ctypes.c_size_t(0)
        self._call(step, *arguments, ctypes.byref(written))
        return self._frames(outputs, written.value)

    # -- the interface --------------------------------------------------
    def _guard(self, finishing: bool) -> None:
        if self._failure is not None:
            raise self._failure
        if self._finished:
            raise PsyquantError(Status.INVALID_ARGUMENT, "invalid argument",
                                f"pq_{self.family}_analyser_{'finish' if finishing else 'push'}",
                                "the recording was finished already; reset() the analyser "
                                "for the next one")

    def feed(self, chunk: ArrayLike):
        """Adds a chunk of samples (Pa at 48 kHz); returns the frames that became final."""
        self._guard(False)
        samples = as_signal(chunk)
        try:
            if self.native:
                frames = self._run("push", samples)
            else:
                if not np.all(np.isfinite(samples)):
                    raise PsyquantError(Status.NON_FINITE_INPUT,
                                        "input contains NaN or infinity",
                                        f"pq_{self.family}_analyser_push")
                self._kept.append(samples.copy())
                frames = self._empty()
        except PsyquantError as error:
            self._failure = error
            raise
        self.samples_fed += samples.size
        self.frames_delivered += len(frames[0] if isinstance(frames, tuple) else frames)
        return frames

    def finish(self):
        """Ends the recording and returns the remaining frames."""
        self._guard(True)
        try:
            if self.native:
                frames = self._run("finish", None)
            else:
                whole = np.concatenate(self._kept) if self._kept else np.zeros(0)
                self._kept = []
                frames = self._one_shot(whole)
        except PsyquantError as error:
            self._failure = error
            raise
        self._finished = True
        self.frames_delivered += len(frames[0] if isinstance(frames, tuple) else frames)
        return frames

    def reset(self) -> None:
        """Forgets the recording and any failure, keeping the settings."""
        if self.native:
            self._call("reset", self._handle)
        self._kept = []
        self._failure = None
        self._finished = False
        self.samples_fed = self.frames_delivered = 0

    def close(self) -> None:
        """Releases the library's analyser (also done when the object goes)."""
        if self.native and self._handle:
            self._function("destroy")(ctypes.byref(self._handle))

    def __del__(self):
        try:
            self.close()
        except Exception:  # the library may be gone at interpreter exit
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def _empty(self):
        return np.zeros(self._shape(0))

    def _one_shot(self, samples: np.ndarray):
        raise NotImplementedError


class LoudnessTimeAnalyser(_FramedAnalyser):
    """ISO 532-1 time-varying loudness, one frame every 2 ms (96 samples)."""

    family, metric = "loudness_time", "loudness_time"

    def _outputs(self, count):
        return [np.zeros(count), np.zeros(count * metrics.BARK_POINTS)]

    def _frames(self, outputs, count):
        return LoudnessFrames(outputs[0][:count],
                              outputs[1][:count * metrics.BARK_POINTS].reshape(
                                  count, metrics.BARK_POINTS))

    def _empty(self):
        return LoudnessFrames(np.zeros(0), np.zeros((0, metrics.BARK_POINTS)))

    def _one_shot(self, samples):
        if samples.size == 0:
            raise_status(Status.INPUT_TOO_SHORT, "pq_loudness_time", self.metric, 0)
        result = metrics.loudness_time_varying(samples, self.field)
        return LoudnessFrames(result.loudness, result.specific)


class RoughnessDWAnalyser(_FramedAnalyser):
    """Daniel-Weber roughness, 0.2 s frames every 0.1 s, asper."""

    family, metric, has_field = "roughness_dw", "roughness_dw", False

    def _one_shot(self, samples):
        return metrics.roughness_dw(samples).roughness


class TonalityAuresAnalyser(_FramedAnalyser):
    """Aures tonality, 0.25 s frames every 0.125 s, tu."""

    family, metric = "tonality_aures", "tonality_aures"

    def _one_shot(self, samples):
        return metrics.tonality_aures(samples, self.field).tonality


class TonalityECMAAnalyser(_FramedAnalyser):
    """ECMA-418-2 tonality: records of 5 planes by 53 bands, one per 256 samples."""

    family, metric = "ecma_tonal", "tonality_ecma"
    width = metrics.ECMA_TONAL_PLANES * metrics.ECMA_BANDS

    def _shape(self, count):
        return (count, metrics.ECMA_TONAL_PLANES, metrics.ECMA_BANDS)

    def _one_shot(self, samples):
        result = metrics.tonality_ecma(samples, self.field)
        planes = np.stack([getattr(result, name) for name in metrics.TonalityECMA.PLANES])
        return np.ascontiguousarray(planes.transpose(1, 0, 2))


class RoughnessECMAAnalyser(_FramedAnalyser):
    """ECMA-418-2 roughness: 53 specific values per frame, 50 frames per second."""

    family, metric = "ecma_roughness", "roughness_ecma"
    width = metrics.ECMA_BANDS

    def _one_shot(self, samples):
        return metrics.roughness_ecma(samples, self.field).specific


class LoudnessStationaryAnalyser(_FramedAnalyser):
    """ISO 532-1 stationary loudness of a whole recording; the result comes at finish()."""

    family, metric = "loudness_stationary", "loudness_stationary"

    def feed(self, chunk: ArrayLike) -> None:
        """Adds a chunk of samples (Pa at 48 kHz)."""
        self._guard(False)
        samples = as_signal(chunk)
        try:
            if self.native:
                self._call("push", self._handle, samples.ctypes.data, samples.size)
            else:
                if not np.all(np.isfinite(samples)):
                    raise PsyquantError(Status.NON_FINITE_INPUT,
                                        "input contains NaN or infinity",
                                        "pq_loudness_stationary_analyser_push")
                self._kept.append(samples.copy())
        except PsyquantError as error:
            self._failure = error
            raise
        self.samples_fed += samples.size

    def finish(self) -> metrics.StationaryLoudness:
        """Ends the recording: its stationary loudness."""
        self._guard(True)
        try:
            if self.native:
                loudness = ctypes.c_double(0.0)
                specific = np.zeros(metrics.BARK_POINTS)
                self._call("finish", self._handle, ctypes.byref(loudness),
                           specific.ctypes.data, specific.size)
                result = metrics._stationary_result(loudness.value, specific, self.field)
            else:
                whole = np.concatenate(self._kept) if self._kept else np.zeros(0)
                self._kept = []
                result = metrics.loudness_stationary(whole, self.field)
        except PsyquantError as error:
            self._failure = error
            raise
        self._finished = True
        return result


ANALYSERS = {
    "loudness": LoudnessStationaryAnalyser,
    "loudness_time": LoudnessTimeAnalyser,
    "roughness_dw": RoughnessDWAnalyser,
    "tonality_aures": TonalityAuresAnalyser,
    "tonality_ecma": TonalityECMAAnalyser,
    "roughness_ecma": RoughnessECMAAnalyser,
}

__all__ = ["ANALYSERS", "LoudnessFrames", "LoudnessStationaryAnalyser", "LoudnessTimeAnalyser",
           "RoughnessDWAnalyser", "RoughnessECMAAnalyser", "TonalityAuresAnalyser",
           "TonalityECMAAnalyser"]

# The binaural analysis of two ears runs on the analysers above.
from .ecma_loudness import BinauralECMAAnalyser  # noqa: E402

__all__ += ["BinauralECMAAnalyser"]
