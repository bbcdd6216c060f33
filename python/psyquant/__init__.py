"""psyquant: psychoacoustic metrics of calibrated sound, from Python.

A binding of libpsyquant.so through its C interface (ctypes; no compiled
extension). Signals are 1-D arrays of sound pressure in pascals at 48 kHz
(a signal at another rate, given as ``sample_rate``, is converted first);
results are small objects holding numpy arrays with their time and
Bark/band axes, a ``units`` table and a ``summary()`` of single values.

Metrics::

    loudness_stationary(signal, field)      ISO 532-1, sone, phon, sone/Bark
    loudness_time_varying(signal, field)    ISO 532-1 every 2 ms, Nmax, N5, N10
    loudness_from_levels(levels_db, field)  from 28 third-octave levels
    sharpness(signal, field)                DIN 45692, acum
    sharpness_din(specific)                 of a 240-point pattern, acum
    roughness_dw(signal)                    Daniel and Weber, asper
    tonality_aures(signal, field)           Aures, tu
    tonality_ecma(signal, field)            ECMA-418-2, five planes, tu
    roughness_ecma(signal, field)           ECMA-418-2, asper/Bark_HMS, asper
    analyse(signal, field)                  all of them, with the sound levels
                                            and the ECMA-418-2 loudness (sone_HMS)
    analyse(ears, field, binaural=True)     two ears (2, n): binaural ECMA-418-2
                                            loudness and roughness, tonality per ear

Streams, files, plots and many files::

    psyquant.streaming.*Analyser            feed(chunk) -> frames, finish()
    analyse_file(path, ...)                 a file read in blocks, every metric
    load(path, full_scale_db=.., pa_per_unit=.., calibration_file=..)
    load(path, raw=RawFormat("s16", 48000, 2))   headerless samples
    psyquant.plots.*, psyquant.report.render_report(...)
    batch(paths, scheduler=None, ...)

Failed statuses raise PsyquantError; ``psyquant.status`` is the IntEnum of
the library's status codes.

The library is found through the environment variable PSYQUANT_LIBRARY,
next to this package, or on the system library path.
"""

from . import streaming
from ._arrays import DIFFUSE_FIELD, FREE_FIELD, SAMPLE_RATE_HZ
from ._library import (LibraryLoadError, PsyquantError, abi_version, library_path,
                       library_version, status_message)
from ._soxr import ResamplerError
from ._status import Status
from ._version import __version__
from .analysis import Analysis, FileAnalysis, PsyquantLevelWarning, analyse, analyse_file
from .ecma_loudness import BinauralAnalysis, BinauralECMAAnalyser, LoudnessECMA
from .dask_batch import batch
from .files import (Calibration, PsyquantFileWarning, Recording, RecordingStream, SoundFileError,
                    calibration, load, open_recording)
from .raw_input import RawFormat
from .metrics import (RoughnessDW, RoughnessECMA, Sharpness, StationaryLoudness,
                      TimeVaryingLoudness, TonalityAures, TonalityECMA, bark_axis,
                      ecma_band_centres_hz, ecma_bark_axis, loudness_from_levels,
                      loudness_stationary, loudness_time_varying, roughness_dw,
                      roughness_ecma, sharpness, sharpness_din, third_octave_centres_hz,
                      tonality_aures, tonality_ecma)

status = Status

__all__ = [
    "abi_version", "analyse", "analyse_file", "Analysis", "bark_axis", "batch", "BinauralAnalysis",
    "BinauralECMAAnalyser", "Calibration", "LoudnessECMA",
    "calibration", "DIFFUSE_FIELD", "ecma_band_centres_hz", "ecma_bark_axis", "FileAnalysis",
    "FREE_FIELD", "library_path", "library_version", "LibraryLoadError", "load",
    "loudness_from_levels", "loudness_stationary", "loudness_time_varying", "open_recording",
    "PsyquantError", "PsyquantFileWarning", "PsyquantLevelWarning", "RawFormat", "Recording",
    "RecordingStream", "ResamplerError", "roughness_dw", "roughness_ecma", "RoughnessDW",
    "RoughnessECMA", "SAMPLE_RATE_HZ", "Sharpness", "sharpness", "sharpness_din",
    "SoundFileError", "StationaryLoudness", "Status", "status", "status_message", "streaming",
    "third_octave_centres_hz", "TimeVaryingLoudness", "tonality_aures", "tonality_ecma",
    "TonalityAures", "TonalityECMA", "__version__",
]
