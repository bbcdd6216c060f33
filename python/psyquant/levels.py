"""Sound levels of a signal in dB re 20 uPa, measured block by block.

LZeq (the equivalent continuous level without frequency weighting) and
LZpeak (the largest absolute sample) are measured here. The frequency- and
time-weighted levels (LAeq, LCeq, LAFmax, LASmax after IEC 61672-1) come
from the library where it has them.
"""

from __future__ import annotations

import math
from typing import Dict

import numpy as np

REFERENCE_PRESSURE_PA = 2e-5
NAMES = ("LZeq", "LAeq", "LCeq", "LAFmax", "LASmax", "LZpeak")
COLUMNS = {name: name.lower() + "_db" for name in NAMES}


def _db(power_ratio: float) -> float:
    if power_ratio <= 0.0:
        return -math.inf
    return 10.0 * math.log10(power_ratio)


class LevelMeter:
    """Running LZeq and LZpeak of a signal fed in blocks (Pa)."""

    def __init__(self) -> None:
        self.samples = 0
        self.energy = 0.0
        self.peak = 0.0

    def feed(self, block: np.ndarray) -> None:
        block = np.asarray(block, dtype=np.float64)
        if block.size == 0:
            return
        self.samples += block.size
        self.energy += float(np.dot(block, block))
        self.peak = max(self.peak, float(np.max(np.abs(block))))

    def result(self) -> Dict[str, float]:
        """LZeq and LZpeak in dB SPL (NaN for an empty signal)."""
        if self.samples == 0:
            return {"LZeq": math.nan, "LZpeak": math.nan}
        reference = REFERENCE_PRESSURE_PA ** 2
        return {"LZeq": _db(self.energy / self.samples / reference),
                "LZpeak": _db(self.peak ** 2 / reference)}


def sound_levels(signal) -> Dict[str, float]:
    """LZeq and LZpeak of a whole signal (Pa), dB SPL."""
    meter = LevelMeter()
    meter.feed(np.asarray(signal, dtype=np.float64))
    return meter.result()
