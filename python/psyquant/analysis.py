"""Every metric of one signal at once, with the single values of each."""

import dataclasses
import math
from typing import Optional

from . import metrics
from ._arrays import as_signal, as_sound_field, sound_field_name, SAMPLE_RATE_HZ
from ._library import PsyquantError

INPUT_TOO_SHORT = 6

# Single values of an analysis, in report order: column name -> (label, unit).
SUMMARY_COLUMNS = {
    "loudness_sone": ("N", "sone"),
    "loudness_level_phon": ("Loudness level", "phon"),
    "n_max_sone": ("Nmax", "sone"),
    "n5_sone": ("N5", "sone"),
    "n10_sone": ("N10", "sone"),
    "sharpness_acum": ("Sharpness", "acum"),
    "sharpness_mean_acum": ("Sharpness, mean over time", "acum"),
    "roughness_dw_mean_asper": ("Roughness (Daniel-Weber), mean", "asper"),
    "roughness_dw_max_asper": ("Roughness (Daniel-Weber), max", "asper"),
    "tonality_aures_mean_tu": ("Tonality (Aures), mean", "tu"),
    "tonality_aures_max_tu": ("Tonality (Aures), max", "tu"),
    "tonality_ecma_tu": ("Tonality (ECMA-418-2)", "tu"),
    "roughness_ecma_asper": ("Roughness (ECMA-418-2)", "asper"),
}

METRICS = ("loudness", "loudness_time", "sharpness", "roughness_dw", "tonality_aures",
           "tonality_ecma", "roughness_ecma")


@dataclasses.dataclass(eq=False)
class Analysis:
    """All metrics of one mono signal.

    A metric that needs a longer signal than the one given (Daniel-Weber
    roughness 0.2 s, Aures tonality 0.25 s, ECMA-418-2 tonality 0.304 s and
    roughness 0.32 s) is None, and `unavailable` says why; its single
    values are NaN in :meth:`summary`.
    """

    duration: float
    sound_field: str
    loudness: Optional[metrics.StationaryLoudness] = None
    loudness_time: Optional[metrics.TimeVaryingLoudness] = None
    sharpness: Optional[metrics.Sharpness] = None
    roughness_dw: Optional[metrics.RoughnessDW] = None
    tonality_aures: Optional[metrics.TonalityAures] = None
    tonality_ecma: Optional[metrics.TonalityECMA] = None
    roughness_ecma: Optional[metrics.RoughnessECMA] = None
    unavailable: dict = dataclasses.field(default_factory=dict)

    def summary(self):
        """Single values of every metric, keyed as in SUMMARY_COLUMNS (NaN if absent)."""
        values = dict.fromkeys(SUMMARY_COLUMNS, math.nan)
        for name in METRICS:
            result = getattr(self, name)
            if result is not None:
                values.update(result.summary())
        return values


def _run(results, unavailable, name, compute):
    try:
        results[name] = compute()
    except PsyquantError as error:
        if error.status != INPUT_TOO_SHORT:
            raise
        unavailable[name] = "signal too short"


def analyse(signal, sound_field="free", *, metrics_to_run=METRICS):
    """Computes every metric (or those named in `metrics_to_run`) of a signal.

    Parameters
    ----------
    signal : array_like, 1-D
        Sound pressure in Pa at 48 kHz.
    sound_field : {"free", "diffuse"}
    metrics_to_run : iterable of str
        A subset of psyquant.analysis.METRICS; "sharpness" needs both loudness
        metrics and computes them.

    Returns
    -------
    Analysis
    """
    samples = as_signal(signal)
    field = as_sound_field(sound_field)
    wanted = set(metrics_to_run)
    unknown = wanted - set(METRICS)
    if unknown:
        raise ValueError(f"unknown metrics {sorted(unknown)}; choose from {METRICS}")
    if "sharpness" in wanted:
        wanted |= {"loudness", "loudness_time"}
    results, unavailable = {}, {}
    steps = {
        "loudness": lambda: metrics.loudness_stationary(samples, field),
        "loudness_time": lambda: metrics.loudness_time_varying(samples, field),
        "roughness_dw": lambda: metrics.roughness_dw(samples),
        "tonality_aures": lambda: metrics.tonality_aures(samples, field),
        "tonality_ecma": lambda: metrics.tonality_ecma(samples, field),
        "roughness_ecma": lambda: metrics.roughness_ecma(samples, field),
    }
    for name in METRICS:
        if name in wanted and name in steps:
            _run(results, unavailable, name, steps[name])
    if "sharpness" in wanted:
        if "loudness" in results and "loudness_time" in results:
            results["sharpness"] = metrics.sharpness_of_loudness(
                results["loudness"], results["loudness_time"])
        else:
            unavailable["sharpness"] = "signal too short"
    return Analysis(duration=samples.size / SAMPLE_RATE_HZ,
                    sound_field=sound_field_name(field), unavailable=unavailable,
                    **results)


def summary_label(column):
    """Label with unit of a summary column, e.g. "N5 / sone"."""
    label, unit = SUMMARY_COLUMNS[column]
    return f"{label} / {unit}"


def format_value(value):
    """A single value for display, "n/a" for NaN."""
    if value is None or (isinstance(value, float) and math.isnan(value)):
        return "n/a"
    return f"{value:.4g}"


__all__ = ["Analysis", "analyse", "METRICS", "SUMMARY_COLUMNS"]
