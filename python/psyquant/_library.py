"""Finding and loading libpsyquant.so, and the prototypes of its functions.

The library is looked for, in this order:

1. the file named by the environment variable ``PSYQUANT_LIBRARY``
   (an explicit choice: if it cannot be loaded, that is an error and no
   other copy is tried);
2. next to this package (``psyquant/libpsyquant.so`` or ``.so.1``), as
   an installation that bundles the library would place it;
3. the system's library search path (``libpsyquant.so.1``, then whatever
   ``ctypes.util.find_library("psyquant")`` names).

Functions are called through :mod:`ctypes`, which releases the interpreter
lock for the duration of each call, so threads run metrics in parallel.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import functools
import os
import pathlib
import threading
from typing import Any, NamedTuple, Optional

from ._status import Status, explanation

LIBRARY_ENVIRONMENT_VARIABLE = "PSYQUANT_LIBRARY"
SUPPORTED_ABI_VERSION = 1

_size_t_p = ctypes.POINTER(ctypes.c_size_t)
_double_p = ctypes.POINTER(ctypes.c_double)
_c_int = ctypes.c_int
_c_size_t = ctypes.c_size_t

# Prototypes of the public C functions: name -> (result type, argument types).
_PROTOTYPES = {
    "pq_abi_version": (_c_int, ()),
    "pq_version_string": (ctypes.c_char_p, ()),
    "pq_status_string": (ctypes.c_char_p, (_c_int,)),
    "pq_third_octave_centres_hz": (_double_p, ()),
    "pq_bark_axis": (_double_p, ()),
    "pq_loudness_from_levels": (
        _c_int, (_double_p, _c_size_t, _c_int, _double_p, _double_p, _c_size_t)),
    "pq_loudness_stationary": (
        _c_int, (_double_p, _c_size_t, _c_int, _c_int, _double_p, _double_p, _c_size_t)),
    "pq_loudness_time_frame_count": (_c_int, (_c_size_t, _c_int, _size_t_p)),
    "pq_loudness_time": (
        _c_int, (_double_p, _c_size_t, _c_int, _c_int, _double_p, _c_size_t,
                 _double_p, _c_size_t, _size_t_p)),
    "pq_sharpness_din": (_c_int, (_double_p, _c_size_t, _double_p)),
    "pq_roughness_frame_count": (_c_int, (_c_size_t, _c_int, _size_t_p)),
    "pq_roughness_dw": (
        _c_int, (_double_p, _c_size_t, _c_int, _double_p, _c_size_t, _size_t_p)),
    "pq_tonality_frame_count": (_c_int, (_c_size_t, _c_int, _size_t_p)),
    "pq_tonality_aures": (
        _c_int, (_double_p, _c_size_t, _c_int, _c_int, _double_p, _c_size_t, _size_t_p)),
    "pq_ecma_tonal_frame_count": (_c_int, (_c_size_t, _c_int, _size_t_p)),
    "pq_ecma_tonal_analysis": (
        _c_int, (_double_p, _c_size_t, _c_int, _c_int, _double_p, _c_size_t, _size_t_p)),
    "pq_ecma_roughness_frame_count": (_c_int, (_c_size_t, _c_int, _size_t_p)),
    "pq_roughness_ecma": (
        _c_int, (_double_p, _c_size_t, _c_int, _c_int, _double_p, _c_size_t, _size_t_p)),
}


class StreamSettings(ctypes.Structure):
    """pq_stream_settings."""

    _fields_ = [("sample_rate", _c_int), ("sound_field", _c_int), ("threads", _c_int)]


_void_p = ctypes.c_void_p
_handle_p = ctypes.POINTER(ctypes.c_void_p)
_settings_p = ctypes.POINTER(StreamSettings)

# The streaming analysers: family -> the output arrays of its push and finish.
ANALYSER_OUTPUTS = {
    "loudness_time": 2, "roughness_dw": 1, "tonality_aures": 1, "ecma_tonal": 1,
    "ecma_roughness": 1,
}
for _family, _outputs in ANALYSER_OUTPUTS.items():
    _prefix = f"pq_{_family}_analyser_"
    _PROTOTYPES[_prefix + "create"] = (_c_int, (_settings_p, _handle_p))
    _PROTOTYPES[_prefix + "push_frames"] = (_c_int, (_void_p, _c_size_t, _size_t_p))
    _PROTOTYPES[_prefix + "finish_frames"] = (_c_int, (_void_p, _size_t_p))
    _PROTOTYPES[_prefix + "push"] = (
        _c_int, (_void_p, _void_p, _c_size_t) + (_void_p, _c_size_t) * _outputs + (_size_t_p,))
    _PROTOTYPES[_prefix + "finish"] = (
        _c_int, (_void_p,) + (_void_p, _c_size_t) * _outputs + (_size_t_p,))
    _PROTOTYPES[_prefix + "reset"] = (_c_int, (_void_p,))
    _PROTOTYPES[_prefix + "destroy"] = (_c_int, (_handle_p,))
class SoundLevels(ctypes.Structure):
    """pq_sound_levels: six levels in dB re 20 uPa."""

    _fields_ = [(name, ctypes.c_double)
                for name in ("lzeq", "laeq", "lceq", "lafmax", "lasmax", "lzpeak")]


_PROTOTYPES.update({
    "pq_sound_level": (_c_int, (_void_p, _c_size_t, _c_int, ctypes.POINTER(SoundLevels))),
    "pq_sound_level_analyser_create": (_c_int, (_settings_p, _handle_p)),
    "pq_sound_level_analyser_push": (_c_int, (_void_p, _void_p, _c_size_t)),
    "pq_sound_level_analyser_finish": (_c_int, (_void_p, ctypes.POINTER(SoundLevels))),
    "pq_sound_level_analyser_reset": (_c_int, (_void_p,)),
    "pq_sound_level_analyser_destroy": (_c_int, (_handle_p,)),
    "pq_metric_shortest_signal": (_c_int, (_c_int, _size_t_p)),
    "pq_ecma_band_centres_hz": (_double_p, ()),
    "pq_array_sizes": (_c_int, (_size_t_p, _size_t_p, _size_t_p, _size_t_p)),
    "pq_level_limits": (_c_int, (_double_p, _double_p, _double_p, _double_p)),
    "pq_loudness_level_phon": (_c_int, (ctypes.c_double, _double_p)),
    "pq_rms_pressure_pa": (_c_int, (ctypes.c_double, _double_p)),
    "pq_percentiles": (_c_int, (_void_p, _c_size_t, _void_p, _c_size_t, _void_p)),
    "pq_exceeded_values": (_c_int, (_void_p, _c_size_t, _void_p, _c_size_t, _void_p)),
    "pq_ecma_tonality_per_frame": (
        _c_int, (_void_p, _void_p, _c_size_t, _c_size_t, _void_p, _void_p, _c_size_t)),
    "pq_ecma_tonality_representative": (_c_int, (_void_p, _c_size_t, _double_p)),
    "pq_ecma_roughness_per_frame": (_c_int, (_void_p, _c_size_t, _void_p, _c_size_t)),
    "pq_ecma_roughness_representative": (_c_int, (_void_p, _c_size_t, _double_p)),
})


class EcmaLoudnessValues(ctypes.Structure):
    """pq_ecma_loudness_values: single values of an ECMA-418-2 loudness series."""

    _fields_ = [("mean", ctypes.c_double), ("n5", ctypes.c_double), ("n10", ctypes.c_double),
                ("max", ctypes.c_double), ("max_time_s", ctypes.c_double),
                ("max_frame", ctypes.c_size_t)]


_PROTOTYPES.update({
    "pq_ecma_loudness_per_frame": (_c_int, (_void_p, _c_size_t, _c_size_t, _void_p, _c_size_t)),
    "pq_ecma_loudness_single_values": (
        _c_int, (_void_p, _c_size_t, ctypes.POINTER(EcmaLoudnessValues))),
    "pq_ecma_binaural_specific": (
        _c_int, (_void_p, _void_p, _c_size_t, _c_size_t, _void_p, _c_size_t)),
})
# The working memory of each analyser: held after create, peak in a push.
for _family in ("sound_level", "loudness_stationary", "loudness_time", "roughness_dw",
                "tonality_aures", "ecma_tonal", "ecma_roughness"):
    _PROTOTYPES[f"pq_{_family}_analyser_memory"] = (_c_int, (_settings_p, _size_t_p, _size_t_p))
_PROTOTYPES["pq_loudness_stationary_analyser_create"] = (_c_int, (_settings_p, _handle_p))
_PROTOTYPES["pq_loudness_stationary_analyser_push"] = (_c_int, (_void_p, _void_p, _c_size_t))
_PROTOTYPES["pq_loudness_stationary_analyser_finish"] = (
    _c_int, (_void_p, _double_p, _void_p, _c_size_t))
_PROTOTYPES["pq_loudness_stationary_analyser_reset"] = (_c_int, (_void_p,))
_PROTOTYPES["pq_loudness_stationary_analyser_destroy"] = (_c_int, (_handle_p,))


class LibraryLoadError(OSError):
    """libpsyquant.so could not be found or loaded, or lacks a function."""


class PsyquantError(RuntimeError):
    """A psyquant function returned a failed status.

    Attributes
    ----------
    status : psyquant.status
        The status code of the C library, a member of the IntEnum
        ``psyquant.status`` (1 to 10); a plain int for a code it lacks.
    message : str
        The library's own message for that code, e.g. "input is too short".
    function : str
        Name of the C function that failed, e.g. ``"pq_loudness_time"``.
    reason : str
        Why, in the terms of the measurement, where the status alone does not
        say it (e.g. a low third-octave band above 120 dB SPL); may be "".
    """

    def __init__(self, status: int, message: str, function: str, reason: str = ""):
        try:
            self.status: int = Status(int(status))
        except ValueError:
            self.status = int(status)
        self.message = message
        self.function = function
        self.reason = reason
        text = f"{function}: {message} (status {int(self.status)})"
        if reason:
            text += f": {reason}"
        super().__init__(text)

    def __reduce__(self):
        # Keeps the error picklable, so that it survives a trip to a worker.
        return (type(self), (int(self.status), self.message, self.function, self.reason))


def _candidate_paths():
    """Yields (description, path-or-name) in search order, after the variable."""
    here = pathlib.Path(__file__).resolve().parent
    for name in ("libpsyquant.so", "libpsyquant.so.1"):
        path = here / name
        if path.exists():
            yield f"next to the package ({path})", str(path)
    yield "the system library path", "libpsyquant.so.1"
    found = ctypes.util.find_library("psyquant")
    if found:
        yield "the system library path", found


def _open_library():
    explicit = os.environ.get(LIBRARY_ENVIRONMENT_VARIABLE)
    if explicit:
        try:
            return ctypes.CDLL(explicit), explicit
        except OSError as error:
            raise LibraryLoadError(
                f"{LIBRARY_ENVIRONMENT_VARIABLE}={explicit!r} cannot be loaded: {error}"
            ) from error
    tried = []
    for where, path in _candidate_paths():
        try:
            return ctypes.CDLL(path), path
        except OSError as error:
            tried.append(f"{where}: {error}")
    raise LibraryLoadError(
        "libpsyquant.so was not found. Build the C library and either set "
        f"{LIBRARY_ENVIRONMENT_VARIABLE} to the path of libpsyquant.so, place it next "
        "to the psyquant package, or install it on the system library path. Tried: "
        + "; ".join(tried))


class _Library:
    """The loaded shared library with its functions declared."""

    def __init__(self):
        self.handle, self.path = _open_library()
        self._functions = {}
        abi = self.function("pq_abi_version")()
        if abi != SUPPORTED_ABI_VERSION:
            raise LibraryLoadError(
                f"{self.path} has ABI version {abi}; this package needs "
                f"{SUPPORTED_ABI_VERSION}")

    def function(self, name):
        """The C function `name` with its prototype; LibraryLoadError if missing."""
        function = self._functions.get(name)
        if function is None:
            try:
                function = getattr(self.handle, name)
            except AttributeError as error:
                raise LibraryLoadError(
                    f"{self.path} does not export {name}; the library is older than "
                    "this package or was built without that metric") from error
            function.restype, function.argtypes = _PROTOTYPES[name]
            self._functions[name] = function
        return function

    def has(self, name):
        try:
            self.function(name)
        except LibraryLoadError:
            return False
        return True


_library = None
_library_lock = threading.Lock()


def library():
    """The loaded library, opened on first use."""
    global _library
    if _library is None:
        with _library_lock:
            if _library is None:
                _library = _Library()
    return _library


def status_message(status: int) -> str:
    """The library's fixed English message for a status code."""
    return library().function("pq_status_string")(int(status)).decode("ascii")


def raise_status(status: int, name: str, metric: Optional[str] = None,
                 samples: Optional[int] = None) -> None:
    """Raises the PsyquantError of a failed status of C function `name`."""
    raise PsyquantError(status, status_message(status), name,
                        explanation(metric, status, samples))


def call(name: str, *arguments: Any, metric: Optional[str] = None,
         samples: Optional[int] = None) -> None:
    """Calls the C function `name`; raises PsyquantError on a failed status.

    `metric` and `samples` let the error say why in the terms of the
    measurement (a signal too short for that metric, a level beyond it).
    """
    status = library().function(name)(*arguments)
    if status != 0:
        raise_status(status, name, metric, samples)


def library_path() -> str:
    """File name or path through which libpsyquant.so was loaded."""
    return library().path


def abi_version() -> int:
    """ABI number of the loaded library (1)."""
    return library().function("pq_abi_version")()


def library_version() -> str:
    """Version text of the loaded library, "major.minor.patch"."""
    return library().function("pq_version_string")().decode("ascii")


class LevelLimits(NamedTuple):
    """PQ_LEVEL_FLOOR_DB and the level range of the models, dB re 20 uPa."""

    floor_db: float
    lowest_model_lzeq_db: float
    highest_model_lzeq_db: float
    highest_model_lzpeak_db: float


class ArraySizes(NamedTuple):
    """The library's array sizes (PQ_THIRD_OCTAVE_BANDS, ...)."""

    third_octave_bands: int
    bark_points: int
    ecma_bands: int
    ecma_tonal_planes: int


def _read_facts(name: str, kind, value_type):
    """Calls `name` with one pointer per field of `kind`; the values read."""
    values = [value_type() for _ in kind._fields]
    call(name, *(ctypes.byref(v) for v in values))
    return kind(*(v.value for v in values))


@functools.lru_cache(maxsize=None)
def level_limits() -> LevelLimits:
    """The library's level floor and the level range of its models."""
    return _read_facts("pq_level_limits", LevelLimits, ctypes.c_double)


@functools.lru_cache(maxsize=None)
def array_sizes() -> ArraySizes:
    """The sizes of the library's arrays."""
    return _read_facts("pq_array_sizes", ArraySizes, ctypes.c_size_t)


def constant_table(name: str, length: int) -> tuple:
    """Copies one of the library's constant tables into a new tuple."""
    pointer = library().function(name)()
    return tuple(pointer[i] for i in range(length))
