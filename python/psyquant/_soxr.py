"""Sample-rate conversion to 48 kHz with libsoxr, called through ctypes.

The command-line analyser resamples with the same library at the same
settings (very high quality, linear phase, one thread inside libsoxr), so a
file gives the same samples, and so the same results, in both. The output of
a recording of n samples at rate r is round(n * 48000 / r) samples long.
"""

from __future__ import annotations

import ctypes
import ctypes.util
import threading
from typing import Optional

import numpy as np

from ._arrays import SAMPLE_RATE_HZ
from ._facts import fact

_SOXR_FLOAT64_I = fact("soxr_io_type")  # SOXR_FLOAT64_I
_SOXR_VHQ = fact("soxr_quality_recipe")  # SOXR_VHQ, that is SOXR_28_BITQ


class _IoSpec(ctypes.Structure):
    _fields_ = [("itype", ctypes.c_int), ("otype", ctypes.c_int), ("scale", ctypes.c_double),
                ("e", ctypes.c_void_p), ("flags", ctypes.c_ulong)]


class _QualitySpec(ctypes.Structure):
    _fields_ = [("precision", ctypes.c_double), ("phase_response", ctypes.c_double),
                ("passband_end", ctypes.c_double), ("stopband_begin", ctypes.c_double),
                ("e", ctypes.c_void_p), ("flags", ctypes.c_ulong)]


class _RuntimeSpec(ctypes.Structure):
    _fields_ = [("log2_min_dft_size", ctypes.c_uint), ("log2_large_dft_size", ctypes.c_uint),
                ("coef_size_kbytes", ctypes.c_uint), ("num_threads", ctypes.c_uint),
                ("e", ctypes.c_void_p), ("flags", ctypes.c_ulong)]


_size_t_p = ctypes.POINTER(ctypes.c_size_t)
_library = None
_library_lock = threading.Lock()


class ResamplerError(RuntimeError):
    """libsoxr is missing or refused a conversion."""


def _soxr():
    global _library
    with _library_lock:
        if _library is None:
            names = ["libsoxr.so.0", ctypes.util.find_library("soxr")]
            errors = []
            for name in filter(None, names):
                try:
                    handle = ctypes.CDLL(name)
                    break
                except OSError as error:
                    errors.append(str(error))
            else:
                raise ResamplerError(
                    "libsoxr is needed to analyse files at rates other than 48 kHz "
                    "(Debian package libsoxr0): " + "; ".join(errors))
            handle.soxr_io_spec.restype = _IoSpec
            handle.soxr_io_spec.argtypes = (ctypes.c_int, ctypes.c_int)
            handle.soxr_quality_spec.restype = _QualitySpec
            handle.soxr_quality_spec.argtypes = (ctypes.c_ulong, ctypes.c_ulong)
            handle.soxr_runtime_spec.restype = _RuntimeSpec
            handle.soxr_runtime_spec.argtypes = (ctypes.c_uint,)
            handle.soxr_create.restype = ctypes.c_void_p
            handle.soxr_create.argtypes = (
                ctypes.c_double, ctypes.c_double, ctypes.c_uint,
                ctypes.POINTER(ctypes.c_char_p), ctypes.POINTER(_IoSpec),
                ctypes.POINTER(_QualitySpec), ctypes.POINTER(_RuntimeSpec))
            handle.soxr_process.restype = ctypes.c_char_p
            handle.soxr_process.argtypes = (ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t,
                                            _size_t_p, ctypes.c_void_p, ctypes.c_size_t,
                                            _size_t_p)
            handle.soxr_delete.restype = None
            handle.soxr_delete.argtypes = (ctypes.c_void_p,)
            _library = handle
        return _library


def output_length(count: int, rate: int) -> int:
    """Samples at 48 kHz of a recording of `count` samples at `rate` Hz."""
    if rate == SAMPLE_RATE_HZ:
        return count
    return int(round(count * (SAMPLE_RATE_HZ / rate)))


class Resampler:
    """Streaming conversion of one channel from `rate` Hz to 48 kHz.

    ``process(block)`` returns the samples that are ready, ``flush()`` the
    rest; the concatenation is the same whatever the blocks. At 48 kHz the
    samples pass through unchanged.
    """

    def __init__(self, rate: int, expected_input: Optional[int] = None):
        self.rate = int(rate)
        if self.rate <= 0:
            raise ValueError(f"invalid sample rate {rate}")
        self._ratio = SAMPLE_RATE_HZ / self.rate
        self._consumed = 0
        self._produced = 0
        self._handle = None
        if self.rate != SAMPLE_RATE_HZ:
            soxr = _soxr()
            io = soxr.soxr_io_spec(_SOXR_FLOAT64_I, _SOXR_FLOAT64_I)
            quality = soxr.soxr_quality_spec(_SOXR_VHQ, 0)
            runtime = soxr.soxr_runtime_spec(fact("soxr_threads"))
            error = ctypes.c_char_p()
            handle = soxr.soxr_create(float(self.rate), float(SAMPLE_RATE_HZ), 1,
                                      ctypes.byref(error), ctypes.byref(io),
                                      ctypes.byref(quality), ctypes.byref(runtime))
            if error.value or not handle:
                raise ResamplerError(f"libsoxr cannot convert {self.rate} Hz to 48 kHz: "
                                     f"{(error.value or b'unknown error').decode()}")
            self._handle = handle

    def __del__(self):
        self.close()

    def close(self) -> None:
        if self._handle:
            _soxr().soxr_delete(self._handle)
            self._handle = None

    def _run(self, block: Optional[np.ndarray]) -> np.ndarray:
        soxr = _soxr()
        pieces = []
        offset = 0
        remaining = 0 if block is None else block.size
        while True:
            room = int(remaining * self._ratio) + 4096
            out = np.empty(room)
            used, made = ctypes.c_size_t(0), ctypes.c_size_t(0)
            source = None if block is None else block.ctypes.data + 8 * offset
            error = soxr.soxr_process(self._handle, source, remaining, ctypes.byref(used),
                                      out.ctypes.data, room, ctypes.byref(made))
            if error:
                raise ResamplerError(f"sample rate conversion failed: {error.decode()}")
            pieces.append(out[:made.value])
            offset += used.value
            remaining -= used.value
            if block is None:
                if made.value == 0:
                    break
            elif remaining == 0 and made.value < room:
                break
        return np.concatenate(pieces) if pieces else np.empty(0)

    def process(self, block: np.ndarray) -> np.ndarray:
        """Converts a block of samples; returns the output that is ready."""
        block = np.ascontiguousarray(block, dtype=np.float64)
        self._consumed += block.size
        if self._handle is None:
            self._produced += block.size
            return block
        out = self._run(block)
        self._produced += out.size
        return out

    def flush(self) -> np.ndarray:
        """The rest of the output, ending at round(n * 48000 / rate) samples."""
        wanted = output_length(self._consumed, self.rate)
        if self._handle is None:
            return np.empty(0)
        out = self._run(None)
        self.close()
        out = out[:max(wanted - self._produced, 0)]
        self._produced += out.size
        return out


def resample(samples: np.ndarray, rate: int) -> np.ndarray:
    """One channel converted from `rate` Hz to 48 kHz in one go."""
    resampler = Resampler(rate)
    head = resampler.process(samples)
    return np.concatenate([head, resampler.flush()])
