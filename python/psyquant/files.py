"""Reading sound files: calibration to pascals and resampling to 48 kHz.

Calibration turns the file's digital samples (soundfile's float64 scale,
where full scale is 1.0) into sound pressure. One of three modes, or none:

* ``full_scale_db=L``: a full-scale sine (digital peak 1.0) has the level
  L dB SPL, so one digital unit is 2e-5 * 10**(L/20) * sqrt(2) Pa;
* ``pa_per_unit=X``: one digital unit is X Pa;
* ``calibration_file=PATH`` with ``calibration_level_db`` (default 94 dB):
  a recording of a calibrator through the same chain. Its RMS over the
  steady middle (the middle half of the recording, leaving out the first
  and the last quarter where the calibrator settles and is handled) is
  taken to be the calibrator's RMS pressure 2e-5 * 10**(L/20) Pa, so one
  digital unit is 2e-5 * 10**(L/20) / RMS Pa;
* none: the samples already are pascals (one digital unit is 1 Pa).
"""

import dataclasses
import math
import os
import warnings
from fractions import Fraction

import numpy as np

from ._arrays import SAMPLE_RATE_HZ

REFERENCE_PRESSURE_PA = 2e-5
DEFAULT_CALIBRATOR_LEVEL_DB = 94.0
UNSTEADY_CALIBRATOR_DB = 0.5  # largest level spread of a steady calibrator tone


class SoundFileError(OSError):
    """A sound file or calibration recording cannot be read or used."""


@dataclasses.dataclass(frozen=True)
class Calibration:
    """How digital samples were turned into pascals.

    Attributes
    ----------
    mode : str
        "none", "full_scale_db", "pa_per_unit" or "calibration_file".
    pa_per_unit : float
        Sound pressure in Pa of one digital unit.
    description : str
        One line for titles and tables, e.g.
        "full-scale sine = 100 dB SPL (1 unit = 2.828427 Pa)".
    """

    mode: str
    pa_per_unit: float
    description: str


def rms_pressure_pa(level_db):
    """RMS sound pressure in Pa of a level in dB SPL."""
    return REFERENCE_PRESSURE_PA * 10.0 ** (level_db / 20.0)


def full_scale_factor(full_scale_db):
    """Pa per digital unit when a full-scale sine has `full_scale_db` dB SPL."""
    return rms_pressure_pa(_finite(full_scale_db, "full_scale_db")) * math.sqrt(2.0)


def steady_middle(samples):
    """The middle half of a calibrator recording: from sample n // 4, n // 2 samples.

    A recording too short to have a middle is used whole.
    """
    samples = np.asarray(samples, dtype=np.float64)
    first, count = samples.shape[0] // 4, samples.shape[0] // 2
    if count == 0:
        return samples
    return samples[first:first + count]


def _rms(samples):
    # Squares summed in sample order.
    if samples.size == 0:
        return 0.0
    return math.sqrt(float(np.cumsum(np.square(samples))[-1]) / samples.size)


def level_spread_db(middle):
    """Spread in dB between the RMS levels of the four quarters of `middle`."""
    quarter = middle.shape[0] // 4
    if quarter == 0:
        return 0.0
    levels = []
    for q in range(4):
        rms = _rms(middle[q * quarter:(q + 1) * quarter])
        if not rms > 0.0:
            return math.inf
        levels.append(20.0 * math.log10(rms))
    return max(levels) - min(levels)


def recording_factor(samples, level_db=DEFAULT_CALIBRATOR_LEVEL_DB):
    """Pa per digital unit from a calibrator recording of `level_db` dB SPL.

    Warns (UserWarning) when the tone is not steady: its level varies by
    more than 0.5 dB between the quarters of the middle half.
    """
    samples = np.asarray(samples, dtype=np.float64)
    if samples.size == 0:
        raise ValueError("the calibration recording is empty")
    if not np.all(np.isfinite(samples)):
        raise ValueError("the calibration recording holds non-finite samples")
    middle = steady_middle(samples)
    rms = _rms(middle)
    if not rms > 0.0:
        raise ValueError("the calibration recording is silent")
    spread = level_spread_db(middle)
    if not spread <= UNSTEADY_CALIBRATOR_DB:
        warnings.warn(f"the calibrator tone is not steady: its level varies by {spread:.2f} dB "
                      "over the middle of the recording", stacklevel=3)
    return rms_pressure_pa(_finite(level_db, "calibration_level_db")) / rms


def _finite(value, name):
    try:
        value = float(value)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a number, got {value!r}") from None
    if not math.isfinite(value):
        raise ValueError(f"{name} must be finite, got {value!r}")
    return value


def calibration(full_scale_db=None, pa_per_unit=None, calibration_file=None,
                calibration_level_db=DEFAULT_CALIBRATOR_LEVEL_DB, calibration_channel=0):
    """The Calibration of the given mode (at most one of the three)."""
    chosen = [name for name, value in (("full_scale_db", full_scale_db),
                                       ("pa_per_unit", pa_per_unit),
                                       ("calibration_file", calibration_file))
              if value is not None]
    if len(chosen) > 1:
        raise ValueError(f"give at most one calibration, got {', '.join(chosen)}")
    if full_scale_db is not None:
        factor = full_scale_factor(full_scale_db)
        return Calibration("full_scale_db", factor,
                           f"full-scale sine = {float(full_scale_db):g} dB SPL "
                           f"(1 unit = {factor:.7g} Pa)")
    if pa_per_unit is not None:
        factor = _finite(pa_per_unit, "pa_per_unit")
        if factor <= 0.0:
            raise ValueError(f"pa_per_unit must be positive, got {pa_per_unit!r}")
        return Calibration("pa_per_unit", factor, f"1 unit = {factor:.7g} Pa")
    if calibration_file is not None:
        level = _finite(calibration_level_db, "calibration_level_db")
        samples, _ = _read(calibration_file)
        if not 0 <= calibration_channel < samples.shape[1]:
            raise ValueError(f"calibration channel {calibration_channel} does not exist: "
                             f"{os.fspath(calibration_file)!r} has {samples.shape[1]} "
                             "channel(s), numbered from 0")
        try:
            factor = recording_factor(samples[:, calibration_channel], level)
        except ValueError as error:
            raise SoundFileError(f"calibration file {os.fspath(calibration_file)!r}: "
                                 f"{error}") from None
        return Calibration("calibration_file", factor,
                           f"calibrator {os.path.basename(os.fspath(calibration_file))} "
                           f"(channel {calibration_channel}) = {level:g} dB SPL "
                           f"(1 unit = {factor:.7g} Pa)")
    return Calibration("none", 1.0, "none given: samples taken as pascals")


def _read(path):
    """Samples (frames, channels) as float64 in digital units and the sample rate."""
    import soundfile

    path = os.fspath(path)
    if not os.path.exists(path):
        raise FileNotFoundError(f"no such sound file: {path!r}")
    try:
        samples, rate = soundfile.read(path, dtype="float64", always_2d=True)
    except (RuntimeError, OSError, TypeError, ValueError) as error:
        raise SoundFileError(f"cannot read sound file {path!r}: {error}") from None
    if samples.shape[0] == 0:
        raise SoundFileError(f"sound file {path!r} holds no samples")
    return samples, int(rate)


def resample_to_48k(samples, rate):
    """Polyphase resampling (scipy.signal.resample_poly) of axis 0 to 48 kHz."""
    if rate == SAMPLE_RATE_HZ:
        return samples
    if rate <= 0:
        raise ValueError(f"invalid sample rate {rate}")
    from scipy.signal import resample_poly

    ratio = Fraction(SAMPLE_RATE_HZ, int(rate))
    return resample_poly(samples, ratio.numerator, ratio.denominator, axis=0)


@dataclasses.dataclass(eq=False)
class Recording:
    """A sound file in pascals at 48 kHz.

    Attributes
    ----------
    path : str
    signals : ndarray, shape (channels, samples)
        Sound pressure in Pa at 48 kHz; each row is one channel.
    source_rate : int
        Sample rate of the file, Hz.
    calibration : Calibration
    sample_rate : int
        48000.
    """

    path: str
    signals: np.ndarray
    source_rate: int
    calibration: Calibration
    sample_rate: int = SAMPLE_RATE_HZ

    @property
    def channels(self):
        """Number of channels."""
        return self.signals.shape[0]

    @property
    def duration(self):
        """Duration in s."""
        return self.signals.shape[1] / self.sample_rate

    def __len__(self):
        return self.channels

    def __getitem__(self, channel):
        return self.signals[channel]

    def __iter__(self):
        return iter(self.signals)


def load(path, *, full_scale_db=None, pa_per_unit=None, calibration_file=None,
         calibration_level_db=DEFAULT_CALIBRATOR_LEVEL_DB, calibration_channel=0):
    """Reads a sound file, calibrates it to pascals and resamples it to 48 kHz.

    Parameters
    ----------
    path : str or path-like
        Any file soundfile (libsndfile) reads: WAV, FLAC, OGG, AIFF, ...
    full_scale_db : float, optional
        Level in dB SPL of a full-scale sine.
    pa_per_unit : float, optional
        Pa per digital unit.
    calibration_file : str or path-like, optional
        Recording of a calibrator through the same chain.
    calibration_level_db : float
        Level of the calibrator, dB SPL (default 94).
    calibration_channel : int
        Channel of the calibration recording to measure, from 0.

    Returns
    -------
    Recording
        ``recording.signals[c]`` is channel c in Pa at 48 kHz.

    Raises
    ------
    FileNotFoundError, SoundFileError, ValueError
    """
    chosen = calibration(full_scale_db, pa_per_unit, calibration_file, calibration_level_db,
                         calibration_channel)
    samples, rate = _read(path)
    pressure = resample_to_48k(samples * chosen.pa_per_unit, rate)
    signals = np.ascontiguousarray(pressure.T, dtype=np.float64)
    return Recording(path=os.fspath(path), signals=signals, source_rate=rate,
                     calibration=chosen)
