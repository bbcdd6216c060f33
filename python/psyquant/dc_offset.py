"""The DC offset of a signal: its mean, measured as its samples are read.

A mean above LARGEST_DC_SHARE_OF_RMS of the signal's RMS (at 0.1 the offset
holds 1 % of the signal's power) gives a warning: the levels then measure
the offset, and the loudness models see a signal that no ear would. The
sums run in sample order, as the command-line analyser forms them, over
the calibrated samples at the rate of the file.
"""

from __future__ import annotations

import math
from typing import Optional

import numpy as np
from numpy.typing import ArrayLike

from ._facts import fact

LARGEST_DC_SHARE_OF_RMS = fact("largest_dc_share_of_rms")


def _running_sum(start: float, values: np.ndarray) -> float:
    """start + values[0] + values[1] + ..., added one after the other (np.sum is pairwise)."""
    return float(np.cumsum(np.concatenate((np.array([start]), values)))[-1])


class OffsetMeter:
    """Sums of the samples and of their squares, in sample order, block by block."""

    def __init__(self) -> None:
        self.total = 0.0
        self.squares = 0.0
        self.count = 0

    def feed(self, block: ArrayLike) -> None:
        samples = np.asarray(block, dtype=np.float64).ravel()
        if samples.size == 0:
            return
        self.total = _running_sum(self.total, samples)
        self.squares = _running_sum(self.squares, samples * samples)
        self.count += samples.size

    def warning(self, channel: Optional[int] = None) -> Optional[str]:
        """The warning text when the offset is too large a share of the RMS, else None."""
        if self.count == 0:
            return None
        mean = self.total / self.count
        rms = math.sqrt(self.squares / self.count)
        if not (rms > 0.0 and abs(mean) > LARGEST_DC_SHARE_OF_RMS * rms):
            return None
        where = f"channel {channel}: " if channel is not None else ""
        return (where + "a DC offset of %.3g Pa is %.0f %% of the signal's RMS (more than "
                "%.0f %%): the levels and metrics include it; remove it (high-pass) first"
                % (mean, 100.0 * abs(mean) / rms, 100.0 * LARGEST_DC_SHARE_OF_RMS))
