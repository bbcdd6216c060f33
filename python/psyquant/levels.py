"""Sound levels of a signal in dB re 20 uPa, measured block by block.

The library's sound level meter gives LZeq, LAeq and LCeq (equivalent
continuous levels without, with A and with C frequency weighting), LAFmax
and LASmax (largest A-weighted levels with the time weightings F and S) and
LZpeak (the largest absolute sample), after IEC 61672-1. A level below the
library's level floor (PQ_LEVEL_FLOOR_DB, -200 dB), digital silence
included, reads the floor.
"""

from __future__ import annotations

import ctypes
import math
from typing import Dict

import numpy as np
from numpy.typing import ArrayLike

from ._arrays import SAMPLE_RATE_HZ
from ._library import SoundLevels, StreamSettings, call, library
from ._status import Status

REFERENCE_PRESSURE_PA = 2e-5
NAMES = ("LZeq", "LAeq", "LCeq", "LAFmax", "LASmax", "LZpeak")
COLUMNS = {name: name.lower() + "_db" for name in NAMES}


class LevelMeter:
    """The six levels of a signal fed in blocks (Pa at 48 kHz), by the library's analyser.

    A block with a non-finite sample is not measured (the metrics refuse it
    with the reason); the levels are then NaN.
    """

    def __init__(self, threads: int = 0) -> None:
        self.samples = 0
        self._handle = ctypes.c_void_p()
        self._failed = False
        settings = StreamSettings(SAMPLE_RATE_HZ, 0, threads)
        call("pq_sound_level_analyser_create", ctypes.byref(settings),
             ctypes.byref(self._handle))

    def feed(self, block: np.ndarray) -> None:
        block = np.ascontiguousarray(block, dtype=np.float64)
        if block.size == 0 or self._failed:
            return
        status = library().function("pq_sound_level_analyser_push")(
            self._handle, block.ctypes.data, block.size)
        if status != Status.OK:
            self._failed = True
            return
        self.samples += block.size

    def result(self) -> Dict[str, float]:
        """The six levels in dB SPL (NaN for an empty or refused signal)."""
        levels = SoundLevels()
        status = Status.INPUT_TOO_SHORT
        if not self._failed and self.samples:
            status = library().function("pq_sound_level_analyser_finish")(
                self._handle, ctypes.byref(levels))
        self.close()
        if status != Status.OK:
            return dict.fromkeys(NAMES, math.nan)
        return {name: getattr(levels, name.lower()) for name in NAMES}

    def close(self) -> None:
        if self._handle:
            library().function("pq_sound_level_analyser_destroy")(ctypes.byref(self._handle))

    def __del__(self):
        try:
            self.close()
        except Exception:  # the library may be gone at interpreter exit
            pass


def sound_levels(signal: ArrayLike, *,
                 sample_rate: int = SAMPLE_RATE_HZ) -> Dict[str, float]:
    """LZeq, LAeq, LCeq, LAFmax, LASmax and LZpeak of a whole signal (Pa), dB SPL."""
    from .metrics import _signal_at_48k

    samples = _signal_at_48k(signal, sample_rate)
    levels = SoundLevels()
    call("pq_sound_level", samples.ctypes.data, samples.size, SAMPLE_RATE_HZ,
         ctypes.byref(levels), metric="sound_level", samples=samples.size)
    return {name: getattr(levels, name.lower()) for name in NAMES}
