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

A factor must be finite and positive, and the level of one digital unit,
20 log10(factor / 20 uPa), must lie between 0 and 200 dB SPL (for
``full_scale_db``, the level given): anything else is refused with the
reason. A calibrator recording must be a steady tone: its RMS over the four
quarters of the middle may differ by at most 1 dB, and at least 90 % of its
energy must lie in the third-octave around its strongest frequency.

Files are read in blocks (:func:`open_recording`), so that a long file never
sits whole in memory, and converted to 48 kHz with libsoxr (very high
quality), the resampler of the command-line analyser.
"""

from __future__ import annotations

import ctypes
import dataclasses
import math
import os
import struct
from typing import Iterator, List, Optional, Union

import numpy as np
from numpy.typing import ArrayLike

from ._arrays import SAMPLE_RATE_HZ
from . import _warnings
from ._facts import fact
from ._soxr import Resampler
from .dc_offset import OffsetMeter
from .raw_input import RawFormat, raw_warnings

PathLike = Union[str, "os.PathLike[str]"]

REFERENCE_PRESSURE_PA = 2e-5
DEFAULT_CALIBRATOR_LEVEL_DB = fact("default_calibrator_level_db")
UNSTEADY_CALIBRATOR_DB = fact("unsteady_calibrator_db")  # largest spread of a steady tone
WAVERING_CALIBRATOR_DB = fact("wavering_calibrator_db")  # a spread above this gives a warning
NARROW_BAND_SHARE = fact("narrow_band_share")  # least energy share in one third-octave
LOWEST_FULL_SCALE_DB = fact("lowest_full_scale_db")
HIGHEST_FULL_SCALE_DB = fact("highest_full_scale_db")
LARGEST_DC_SHARE_OF_RMS = fact("largest_dc_share_of_rms")  # of a channel's RMS, unwarned
FULL_SCALE_MARGIN_CODES = fact("full_scale_margin_codes")  # below full scale counts as clipped
BLOCK_FRAMES = 65536  # sample frames read at a time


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


def rms_pressure_pa(level_db: float) -> float:
    """RMS sound pressure in Pa of a level in dB SPL.

    Computed by the library, whose power is correctly rounded, so that the
    package and the command-line analyser calibrate to the same bits.
    """
    from ._library import call

    pressure = ctypes.c_double()
    call("pq_rms_pressure_pa", float(level_db), ctypes.byref(pressure))
    return pressure.value


def full_scale_factor(full_scale_db: float) -> float:
    """Pa per digital unit when a full-scale sine has `full_scale_db` dB SPL."""
    level = _finite(full_scale_db, "full_scale_db")
    if not LOWEST_FULL_SCALE_DB <= level <= HIGHEST_FULL_SCALE_DB:
        raise ValueError(f"full_scale_db {full_scale_db:g}: a full scale of {level:g} dB SPL is "
                         "outside 0 to 200 dB SPL")
    return rms_pressure_pa(level) * math.sqrt(2.0)


def checked_factor(factor: float, what: str) -> float:
    """`factor` (Pa per unit) if usable; ValueError saying why if not."""
    if not (math.isfinite(factor) and factor > 0.0):
        raise ValueError(f"{what}: 1 unit = {factor:g} Pa is not a finite positive pressure")
    level = 20.0 * math.log10(factor / REFERENCE_PRESSURE_PA)
    if not LOWEST_FULL_SCALE_DB <= level <= HIGHEST_FULL_SCALE_DB:
        raise ValueError(f"{what}: a full scale of {level:.4g} dB SPL (1 unit = {factor:g} Pa) "
                         "is outside 0 to 200 dB SPL")
    return factor


def steady_middle(samples: ArrayLike) -> np.ndarray:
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


def level_spread_db(middle: np.ndarray) -> float:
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


def narrow_band_share(samples: np.ndarray, rate: int) -> float:
    """Share of the energy of `samples` in the third-octave around its frequency.

    The rule of the command-line analyser: the middle 16384 samples at most,
    less their mean; the frequency from the upward crossings of the mean;
    a Hann window; the energy of the DFT bins within a sixth of an octave
    of that frequency over the energy of the windowed samples.
    """
    samples = np.asarray(samples, dtype=np.float64)
    if samples.size > 16384:
        first = (samples.size - 16384) // 2
        samples = samples[first:first + 16384]
    n = samples.size
    if n < 4 or rate <= 0:
        return 0.0
    centred = samples - np.sum(samples) / n
    crossings = int(np.count_nonzero((centred[:-1] < 0.0) & (centred[1:] >= 0.0)))
    if crossings == 0:
        return 0.0
    frequency = crossings * rate / (n - 1)
    window = 0.5 - 0.5 * np.cos(2.0 * np.pi * np.arange(n) / (n - 1))
    windowed = window * centred
    total = float(np.sum(windowed * windowed))
    if not total > 0.0:
        return 0.0
    bin_hz = rate / n
    lowest = max(int(math.ceil(frequency * 2.0 ** (-1.0 / 6) / bin_hz)), 1)
    highest = min(int(math.floor(frequency * 2.0 ** (1.0 / 6) / bin_hz)), n // 2 - 1)
    power = np.abs(np.fft.rfft(windowed)) ** 2
    band = float(np.sum(power[lowest:highest + 1])) if highest >= lowest else 0.0
    return min(1.0, 2.0 * band / n / total)


# Bits of the integer sample formats of libsndfile (soundfile's subtypes);
# the others are floating point and cannot clip.
INTEGER_BITS = {"PCM_S8": 8, "PCM_U8": 8, "PCM_16": 16, "ALAC_16": 16, "ALAC_20": 20,
                "PCM_24": 24, "ALAC_24": 24, "PCM_32": 32, "ALAC_32": 32}


def full_scale_samples(samples: ArrayLike, integer_bits: int) -> int:
    """Samples of a recording of `integer_bits`-bit integers that reach digital full scale.

    The largest positive code is 1 - 2**(1 - bits); writers that scale
    symmetrically put negative peaks one code above -1, so both signs are
    counted from half a code below the largest positive code. Floating-point
    recordings (0 bits) have no full scale to reach.
    """
    if integer_bits <= 0:
        return 0
    limit = 1.0 - FULL_SCALE_MARGIN_CODES * math.ldexp(1.0, 1 - int(integer_bits))
    return int(np.count_nonzero(np.abs(np.asarray(samples, dtype=np.float64)) >= limit))


def recording_factor(samples: np.ndarray, level_db: float = DEFAULT_CALIBRATOR_LEVEL_DB,
                     rate: int = SAMPLE_RATE_HZ, integer_bits: int = 0) -> float:
    """Pa per digital unit from a calibrator recording of `level_db` dB SPL.

    Refuses (ValueError) a recording that is not a steady tone: one whose
    level varies by more than 1 dB between the quarters of the middle half,
    or whose energy is not concentrated in one third-octave. A recording of
    `integer_bits`-bit integers that reaches digital full scale is refused
    too: a clipped tone has lost the peaks its RMS is made of.
    """
    samples = np.asarray(samples, dtype=np.float64)
    if samples.size == 0:
        raise ValueError("the calibration recording is empty")
    if not np.all(np.isfinite(samples)):
        raise ValueError("the calibration recording holds non-finite samples")
    clipped = full_scale_samples(samples, integer_bits)
    if clipped > 0:
        raise ValueError(f"the calibrator recording is clipped: {clipped} "
                         f"{'sample reaches' if clipped == 1 else 'samples reach'} digital full "
                         "scale; record it with less gain")
    middle = steady_middle(samples)
    rms = _rms(middle)
    if not rms > 0.0:
        raise ValueError("the calibration recording is silent")
    spread = level_spread_db(middle)
    if not spread <= UNSTEADY_CALIBRATOR_DB:
        raise ValueError(f"not a steady calibrator tone: its level varies by {spread:.2f} dB "
                         "over the middle of the recording (at most 1 dB)")
    if spread > WAVERING_CALIBRATOR_DB:
        _warnings.warn(UserWarning(f"the calibrator tone is not quite steady: its level varies "
                                   f"by {spread:.2f} dB over the middle of the recording"),
                       stacklevel=3)
    share = narrow_band_share(middle, rate)
    if not share >= NARROW_BAND_SHARE:
        raise ValueError(f"not a calibrator tone: only {100 * share:.0f} % of its energy lies in "
                         "one third-octave (at least 90 %)")
    return rms_pressure_pa(_finite(level_db, "calibration_level_db")) / rms


def _finite(value, name):
    try:
        value = float(value)
    except (TypeError, ValueError):
        raise TypeError(f"{name} must be a number, got {value!r}") from None
    if not math.isfinite(value):
        raise ValueError(f"{name} must be finite, got {value!r}")
    return value


def calibration(full_scale_db: Optional[float] = None, pa_per_unit: Optional[float] = None,
                calibration_file: Optional[PathLike] = None,
                calibration_level_db: float = DEFAULT_CALIBRATOR_LEVEL_DB,
                calibration_channel: int = 1) -> Calibration:
    """The Calibration of the given mode (at most one of the three).

    `calibration_channel` is the channel of the calibrator recording, from 1.
    """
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
        factor = checked_factor(_finite(pa_per_unit, "pa_per_unit"), f"pa_per_unit {pa_per_unit!r}")
        return Calibration("pa_per_unit", factor, f"1 unit = {factor:.7g} Pa")
    if calibration_file is not None:
        level = _finite(calibration_level_db, "calibration_level_db")
        samples, rate, bits = _read(calibration_file)
        if not 1 <= calibration_channel <= samples.shape[1]:
            raise ValueError(f"calibration channel {calibration_channel} does not exist: "
                             f"{os.fspath(calibration_file)!r} has {samples.shape[1]} "
                             "channel(s), numbered from 1")
        try:
            factor = recording_factor(samples[:, calibration_channel - 1], level, rate,
                                      bits)
            factor = checked_factor(factor, "the calibrator recording")
        except ValueError as error:
            raise SoundFileError(f"calibration file {os.fspath(calibration_file)!r}: "
                                 f"{error}") from None
        return Calibration("calibration_file", factor,
                           f"calibrator {os.path.basename(os.fspath(calibration_file))} "
                           f"(channel {calibration_channel}) = {level:g} dB SPL "
                           f"(1 unit = {factor:.7g} Pa)")
    return Calibration("none", 1.0, "none given: samples taken as pascals")


def _check_path(path: str) -> None:
    if not os.path.exists(path):
        raise FileNotFoundError(f"no such sound file: {path!r}")
    if os.path.isdir(path):
        raise SoundFileError(f"{path!r} is a directory, not a sound file")


@dataclasses.dataclass(frozen=True)
class WavDataChunk:
    """What a WAV, RF64 or BW64 header says of its samples.

    Attributes
    ----------
    frames : int
        Whole sample frames the data chunk announces.
    leftover_bytes : int
        Bytes of the data chunk beyond its whole frames: more than 0 when the
        header's channel count (its block size) does not divide the data.
    """

    frames: int
    leftover_bytes: int


# Format tags whose blocks are one sample frame each: PCM, IEEE float,
# A-law, mu-law and the extensible form of them.
PLAIN_SAMPLE_TAGS = (1, 3, 6, 7, 0xFFFE)
MOST_CHUNKS_BEFORE_DATA = 256


def wav_data_chunk(path: PathLike) -> Optional[WavDataChunk]:
    """The data chunk a WAV/RF64/BW64 header announces; None for other files or formats.

    libsndfile shortens the length of a truncated file to what is there, so
    the announced length is read from the header itself.
    """
    try:
        with open(path, "rb") as stream:
            head = stream.read(12)
            if len(head) < 12 or head[8:12] != b"WAVE" or \
                    head[:4] not in (b"RIFF", b"RF64", b"BW64"):
                return None
            large = head[:4] != b"RIFF"
            block_align, plain, ds64_bytes = 0, False, 0
            for _ in range(MOST_CHUNKS_BEFORE_DATA):
                chunk = stream.read(8)
                if len(chunk) < 8:
                    return None
                name, size = chunk[:4], struct.unpack("<I", chunk[4:])[0]
                if name == b"data":
                    if not plain or block_align == 0:
                        return None
                    data = ds64_bytes if large and size == 0xFFFFFFFF else size
                    return WavDataChunk(data // block_align, data % block_align)
                skip = size + (size & 1)
                if name == b"ds64" and size >= 16:
                    body = stream.read(16)
                    if len(body) < 16:
                        return None
                    ds64_bytes = struct.unpack("<Q", body[8:16])[0]
                    skip -= 16
                elif name == b"fmt " and size >= 16:
                    body = stream.read(16)
                    if len(body) < 16:
                        return None
                    plain = struct.unpack("<H", body[0:2])[0] in PLAIN_SAMPLE_TAGS
                    block_align = struct.unpack("<H", body[12:14])[0]
                    skip -= 16
                stream.seek(skip, os.SEEK_CUR)
    except OSError:
        return None
    return None


def announced_frames(path: PathLike) -> Optional[int]:
    """Sample frames that a WAV/RF64/BW64 header announces in its data chunk; None if not WAV."""
    chunk = wav_data_chunk(path)
    return None if chunk is None else chunk.frames


def _read(path):
    """Samples (frames, channels) as float64 in digital units, the sample rate and the
    bits of its integer samples (0 for floating point)."""
    import soundfile

    path = os.fspath(path)
    _check_path(path)
    try:
        with soundfile.SoundFile(path) as sound:
            bits = INTEGER_BITS.get(sound.subtype, 0)
            rate = sound.samplerate
            samples = sound.read(dtype="float64", always_2d=True)
    except (RuntimeError, OSError, TypeError, ValueError) as error:
        raise SoundFileError(f"cannot read sound file {path!r}: {error}") from None
    if samples.shape[0] == 0:
        raise SoundFileError(f"sound file {path!r} holds no samples")
    return samples, int(rate), bits


def resample_to_48k(samples: np.ndarray, rate: int) -> np.ndarray:
    """Axis 0 of `samples` converted from `rate` Hz to 48 kHz with libsoxr."""
    if rate == SAMPLE_RATE_HZ:
        return samples
    samples = np.asarray(samples, dtype=np.float64)
    columns = samples.reshape(samples.shape[0], -1)
    converted = []
    for column in columns.T:
        resampler = Resampler(rate)
        converted.append(np.concatenate([resampler.process(column), resampler.flush()]))
    out = np.stack(converted, axis=1)
    return out.reshape((out.shape[0],) + samples.shape[1:])


class RecordingStream:
    """A sound file read block by block, calibrated to Pa and converted to 48 kHz.

    Iterating gives arrays of shape (channels, n) in Pa at 48 kHz, one row
    per channel of `selected`. After the last block, `warnings` holds what
    the reading found (a file shorter than its header says, a data chunk
    that its channel count does not divide), `frames_read` the sample
    frames read and `offsets` the DC offset of each selected channel.

    Attributes
    ----------
    path, channels, source_rate, calibration
    frames : int
        Sample frames that libsndfile reports.
    frames_announced : int or None
        Sample frames that a WAV/RF64/BW64 header announces.
    selected : list of int
        The channels read and converted, from 1 (default: all).
    offsets : list of OffsetMeter
        The sums of the calibrated samples of each selected channel, as read.
    """

    def __init__(self, path: PathLike, chosen: Calibration, block_frames: int = BLOCK_FRAMES,
                 raw: Optional[RawFormat] = None):
        import soundfile

        self.path = os.fspath(path)
        _check_path(self.path)
        self.raw = raw
        self._options = raw.sound_file_options() if raw is not None else {}
        try:
            with soundfile.SoundFile(self.path, **self._options) as sound:
                self.channels = int(sound.channels)
                self.source_rate = int(sound.samplerate)
                self.frames = int(sound.frames)
        except (RuntimeError, OSError, TypeError, ValueError) as error:
            raise SoundFileError(f"cannot read sound file {self.path!r}: {error}") from None
        self.data_chunk = wav_data_chunk(self.path) if raw is None else None
        self.frames_announced = None if self.data_chunk is None else self.data_chunk.frames
        self.calibration = chosen
        self.block_frames = int(block_frames)
        self.selected = list(range(1, self.channels + 1))
        self.frames_read = 0
        self.offsets: List[OffsetMeter] = []
        self.warnings: List[str] = []

    @property
    def expected_samples(self) -> int:
        """Samples per channel at 48 kHz, from the length libsndfile reports."""
        return int(round(self.frames * SAMPLE_RATE_HZ / self.source_rate))

    def __iter__(self) -> Iterator[np.ndarray]:
        import soundfile

        columns = [number - 1 for number in self.selected]
        resamplers = [Resampler(self.source_rate) for _ in columns]
        self.offsets = [OffsetMeter() for _ in columns]
        self.frames_read = 0
        self.warnings = []
        try:
            with soundfile.SoundFile(self.path, **self._options) as sound:
                while True:
                    try:
                        block = sound.read(self.block_frames, dtype="float64", always_2d=True)
                    except (RuntimeError, OSError, ValueError) as error:
                        raise SoundFileError(f"cannot read sound file {self.path!r} after "
                                             f"{self.frames_read} sample frames: "
                                             f"{error}") from None
                    if block.shape[0] == 0:
                        break
                    self.frames_read += block.shape[0]
                    converted = []
                    for column, resampler, offset in zip(columns, resamplers, self.offsets):
                        pressure = block[:, column] * self.calibration.pa_per_unit
                        offset.feed(pressure)
                        converted.append(resampler.process(pressure))
                    yield np.stack(converted)
        except (RuntimeError, TypeError) as error:
            raise SoundFileError(f"cannot read sound file {self.path!r}: {error}") from None
        tails = [r.flush() for r in resamplers]
        if tails and tails[0].size:
            yield np.stack(tails)
        if self.frames_read == 0:
            raise SoundFileError(f"sound file {self.path!r} holds no samples")
        self._check_header()

    def _warn(self, text: str) -> None:
        text = f"{os.path.basename(self.path)}: {text}"
        self.warnings.append(text)
        _warnings.warn(PsyquantFileWarning(text), stacklevel=4)

    def _check_header(self) -> None:
        if self.raw is not None:
            for text in raw_warnings(self.path, self.raw):
                self._warn(text)
        announced = self.frames_announced
        if announced is not None and announced > self.frames_read:
            self._warn(f"header announces {announced / self.source_rate:.2f} s but only "
                       f"{self.frames_read / self.source_rate:.2f} s could be read "
                       "(truncated file?)")
        if self.data_chunk is not None and self.data_chunk.leftover_bytes > 0:
            self._warn(f"the data chunk does not divide into frames of {self.channels} "
                       f"{'channel' if self.channels == 1 else 'channels'}: "
                       f"{self.data_chunk.leftover_bytes} bytes are left over; when the "
                       "header's channel count is wrong, every value is wrong")


class PsyquantFileWarning(UserWarning):
    """A sound file is not what its header says (truncated, or a lying header)."""


def open_recording(path: PathLike, *, full_scale_db: Optional[float] = None,
                   pa_per_unit: Optional[float] = None,
                   calibration_file: Optional[PathLike] = None,
                   calibration_level_db: float = DEFAULT_CALIBRATOR_LEVEL_DB,
                   calibration_channel: int = 1, block_frames: int = BLOCK_FRAMES,
                   raw: Optional[RawFormat] = None) -> RecordingStream:
    """A sound file to read block by block, in Pa at 48 kHz (see RecordingStream); with
    `raw`, headerless samples of that encoding, rate and channel count."""
    chosen = calibration(full_scale_db, pa_per_unit, calibration_file, calibration_level_db,
                         calibration_channel)
    return RecordingStream(path, chosen, block_frames, raw)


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
    warnings: List[str] = dataclasses.field(default_factory=list)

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


def load(path: PathLike, *, full_scale_db: Optional[float] = None,
         pa_per_unit: Optional[float] = None, calibration_file: Optional[PathLike] = None,
         calibration_level_db: float = DEFAULT_CALIBRATOR_LEVEL_DB,
         calibration_channel: int = 1, raw: Optional[RawFormat] = None) -> Recording:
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
        Channel of the calibration recording to measure, from 1.
    raw : RawFormat, optional
        The file holds headerless samples of this encoding, rate and channel
        count (see :mod:`psyquant.raw_input`).

    Returns
    -------
    Recording
        ``recording.signals[c]`` is channel c in Pa at 48 kHz.

    The whole file is held in memory; :func:`open_recording` reads it block
    by block instead, and :func:`psyquant.analyse_file` analyses it so.
    A file shorter than its WAV header says gives a PsyquantFileWarning.

    Raises
    ------
    FileNotFoundError, SoundFileError, ValueError
    """
    stream = open_recording(path, full_scale_db=full_scale_db, pa_per_unit=pa_per_unit,
                            calibration_file=calibration_file,
                            calibration_level_db=calibration_level_db,
                            calibration_channel=calibration_channel, raw=raw)
    blocks = list(stream)
    signals = np.ascontiguousarray(np.concatenate(blocks, axis=1), dtype=np.float64)
    return Recording(path=stream.path, signals=signals, source_rate=stream.source_rate,
                     calibration=stream.calibration, warnings=stream.warnings)
