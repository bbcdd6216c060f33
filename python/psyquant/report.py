"""A one-page report of a sound file: every metric and its single values.

    python3 -m psyquant report FILE -o report.png      (or .pdf, .svg)

or, from Python, :func:`render_report`. The page is drawn without a display
(matplotlib's Agg canvas), so it works on servers and in CI. The file is
analysed block by block (:func:`psyquant.analyse_file`): a long file never
sits whole in memory, and its maps are drawn from means over consecutive
frames, which the page says.
"""

from __future__ import annotations

import math
import os
import textwrap
from typing import TYPE_CHECKING, Any, Callable, Dict, List, Optional, Tuple

from . import plots
from .analysis import (SUMMARY_COLUMNS, STANDARDS, Analysis, FileAnalysis, analyse_file,
                       format_value)
from .ecma_loudness import BinauralAnalysis
from .files import DEFAULT_CALIBRATOR_LEVEL_DB, PathLike

if TYPE_CHECKING:
    from matplotlib.figure import Figure

PAGE_SIZE_IN = (8.27, 11.69)  # A4 portrait
FORMATS = ("png", "pdf", "svg")
TIME_PANELS = ("loudness", "specific_loudness", "sharpness", "roughness", "roughness_map",
               "tonality", "tonality_map")


class ReportError(RuntimeError):
    """No metric could be computed, so there is no report to draw."""


def _unavailable(ax, title, reason):
    ax.set_title(title)
    # Wrapped to the panel's width, so that it stays inside the panel.
    ax.text(0.5, 0.5, textwrap.fill(reason, 48), ha="center", va="center",
            transform=ax.transAxes, color="0.4", fontsize="x-small")
    ax.set_xticks([])
    ax.set_yticks([])


def _summary_table(ax, analysis: Analysis):
    """Single values in three aligned columns: label, value (4 significant digits), unit."""
    ax.axis("off")
    values = analysis.summary()
    rows = [(label, format_value(values[column], unit), unit)
            for column, (label, unit) in _report_order(SUMMARY_COLUMNS)
            if not (column in ("laeq_db", "lceq_db", "lafmax_db", "lasmax_db")
                    and math.isnan(values[column]))]
    ax.set_title("Single values")
    line = 1.0 / (len(rows) + 1)
    ax.text(0.0, 1.0, "Quantity", fontsize=6.5, weight="bold", va="top", transform=ax.transAxes)
    ax.text(0.74, 1.0, "Value", fontsize=6.5, weight="bold", va="top", ha="right",
            transform=ax.transAxes)
    ax.text(0.78, 1.0, "Unit", fontsize=6.5, weight="bold", va="top", transform=ax.transAxes)
    for index, (label, value, unit) in enumerate(rows, start=1):
        y = 1.0 - index * line
        ax.text(0.0, y, label, fontsize=6.5, va="top", transform=ax.transAxes)
        ax.text(0.74, y, value, fontsize=6.5, va="top", ha="right", family="monospace",
                transform=ax.transAxes)
        ax.text(0.78, y, unit, fontsize=6.5, va="top", transform=ax.transAxes)


# Where the Daniel-Weber roughness holds, said in the report's notes.
DANIEL_WEBER_DOMAIN = ("Daniel-Weber roughness was made for stationary modulated sounds: "
                       "isolated transients and onsets read several asper; the ECMA-418-2 "
                       "roughness holds for them.")


def _report_order(columns: Dict[str, Tuple[str, str]]) -> List[Tuple[str, Tuple[str, str]]]:
    """The summary columns with the ECMA-418-2 roughness before the Daniel-Weber roughness."""
    items = list(columns.items())
    ecma = [item for item in items if item[0].startswith("roughness_ecma")]
    rest = [item for item in items if not item[0].startswith("roughness_ecma")]
    first_dw = next((i for i, item in enumerate(rest) if item[0].startswith("roughness_dw")),
                    len(rest))
    return rest[:first_dw] + ecma + rest[first_dw:]


def _notes(analysis: Analysis, file_result: Optional[FileAnalysis], scale: str) -> str:
    notes = []
    steps = file_result.map_steps if file_result else {}
    if steps:
        names = {"loudness_time": "loudness", "tonality_ecma": "tonality",
                 "roughness_ecma": "roughness"}
        parts = ", ".join(f"{names[name]} {step}" for name, step in sorted(steps.items()))
        notes.append("Maps decimated for drawing: they show means over "
                     f"consecutive frames ({parts} frames per column); long series are "
                     "drawn as their range (minimum to maximum) per bin of frames. "
                     "Single values use every frame.")
    notes.append("Colour scales: " + ("fixed, square-root (specific loudness 0-10 sone/Bark, "
                                       "roughness 0-0.5 asper/Bark_HMS, tonality 0-3 "
                                       "tu/Bark_HMS)" if scale == "fixed"
                                       else "fitted to each map") + ".")
    notes.append(DANIEL_WEBER_DOMAIN)
    notes.append("Standards: loudness " + STANDARDS["loudness"] + ", sharpness "
                 + STANDARDS["sharpness"] + ", roughness " + STANDARDS["roughness_dw"]
                 + " and " + STANDARDS["roughness_ecma"] + ", tonality "
                 + STANDARDS["tonality_aures"] + " and " + STANDARDS["tonality_ecma"] + ".")
    warnings = (file_result.warnings if file_result else []) + analysis.warnings
    for text in warnings:
        notes.append("Warning: " + text)
    for name, reason in analysis.unavailable.items():
        notes.append(f"{name.replace('_', ' ')}: {reason}")
    return "\n".join(notes)


def report_figure(analysis: Analysis, title: str, file_result: Optional[FileAnalysis] = None,
                  scale: str = "fixed") -> Figure:
    """The report page of an Analysis as a matplotlib Figure (no display needed)."""
    from matplotlib.figure import Figure

    figure = Figure(figsize=PAGE_SIZE_IN, layout="constrained")
    figure.suptitle(title, fontsize=9)
    grid = figure.subplots(4, 2, gridspec_kw={"height_ratios": [1, 1, 1, 1]})
    panels: List[Tuple[Any, str, str, Callable[..., Any]]] = [
        (grid[0, 0], "loudness_time", "Loudness (ISO 532-1)", plots.plot_loudness),
        (grid[0, 1], "loudness_time", "Specific loudness (ISO 532-1)",
         lambda r, ax: plots.plot_specific_loudness(r, ax=ax, scale=scale)),
        (grid[1, 0], "sharpness", "Sharpness (DIN 45692)", plots.plot_sharpness),
        (grid[2, 1], "roughness_ecma", "Specific roughness (ECMA-418-2)",
         lambda r, ax: plots.plot_roughness_map(r, ax=ax, scale=scale)),
        (grid[3, 0], "tonality_aures", "Tonality (Aures)", plots.plot_tonality),
        (grid[3, 1], "tonality_ecma", "Specific tonality (ECMA-418-2)",
         lambda r, ax: plots.plot_tonality_map(r, ax=ax, scale=scale)),
    ]
    time_axes = []
    for ax, name, panel_title, draw in panels:
        result = getattr(analysis, name)
        if result is None:
            _unavailable(ax, panel_title, analysis.unavailable.get(name, "not computed"))
        else:
            draw(result, ax=ax)
            time_axes.append(ax)
    if analysis.roughness_dw is None and analysis.roughness_ecma is None:
        _unavailable(grid[2, 0], "Roughness", analysis.unavailable.get("roughness_dw",
                                                                        "not computed"))
    else:
        plots.plot_roughness(analysis.roughness_dw, analysis.roughness_ecma, ax=grid[2, 0])
        time_axes.append(grid[2, 0])
    _add_loudness_ecma(grid[0, 0], analysis)
    # One time axis for every panel: the whole recording.
    for ax in time_axes:
        ax.set_xlim(0.0, analysis.duration)
    _summary_table(grid[1, 1], analysis)
    notes = "\n".join(textwrap.fill(note, 150, subsequent_indent="  ")
                      for note in _notes(analysis, file_result, scale).split("\n"))
    figure.text(0.01, 0.0, notes, fontsize=6, va="bottom", ha="left")
    figure.get_layout_engine().set(rect=(0, 0.06, 1, 0.94))
    return figure


def render_report(path: PathLike, output: PathLike, *, sound_field: str = "free",
                  channel: int = 1, full_scale_db: Optional[float] = None,
                  pa_per_unit: Optional[float] = None,
                  calibration_file: Optional[PathLike] = None,
                  calibration_level_db: float = DEFAULT_CALIBRATOR_LEVEL_DB, dpi: int = 150,
                  scale: str = "fixed", threads: int = 0,
                  progress: Optional[Callable[[float], None]] = None) -> Analysis:
    """Analyses one channel of a sound file and writes the report page.

    Parameters
    ----------
    path : str or path-like
        The sound file.
    output : str or path-like
        The page to write; its extension picks the format (.png, .pdf, .svg).
    sound_field : {"free", "diffuse"}
    channel : int
        Channel to analyse, from 1.
    full_scale_db, pa_per_unit, calibration_file, calibration_level_db
        The calibration, as for :func:`psyquant.load`.
    dpi : int
        Resolution of a PNG page.
    scale : {"fixed", "auto"}
        Colour scales of the maps: the same for every report, or fitted.
    threads : int
        Cores the analysis uses at most, as for :func:`analyse_file`; results
        do not depend on it.
    progress : callable, optional
        Called with the fraction of the file analysed.

    Returns
    -------
    Analysis
        The results drawn on the page.

    Raises
    ------
    ReportError
        When no metric could be computed; nothing is written.
    """
    output = os.fspath(output)
    extension = os.path.splitext(output)[1].lower().lstrip(".")
    if extension not in FORMATS:
        raise ValueError(f"report format must be one of {', '.join(FORMATS)}; "
                         f"got {output!r}")
    if scale not in ("fixed", "auto"):
        raise ValueError(f"scale must be 'fixed' or 'auto', got {scale!r}")
    result = analyse_file(path, sound_field, channels=[channel], full_scale_db=full_scale_db,
                          pa_per_unit=pa_per_unit, calibration_file=calibration_file,
                          calibration_level_db=calibration_level_db, threads=threads,
                          progress=progress)
    analysis = result.channels[0]
    computed = [name for name in ("loudness", "loudness_time", "roughness_dw",
                                  "tonality_aures", "tonality_ecma", "roughness_ecma")
                if getattr(analysis, name) is not None]
    if not computed:
        reasons = "; ".join(f"{name}: {reason}" for name, reason in analysis.unavailable.items())
        raise ReportError(f"no metric could be computed for {os.path.basename(result.path)} "
                          f"channel {channel}: {reasons}")
    levels = analysis.levels
    title = (f"{os.path.basename(result.path)}: channel {channel} of "
             f"{result.channel_count}, {analysis.duration:.2f} s, {analysis.sound_field} field, "
             f"LZeq {levels.get('LZeq', math.nan):.1f} dB SPL\n"
             f"Calibration: {result.calibration.description}")
    report_figure(analysis, title, result, scale).savefig(output, dpi=dpi, format=extension)
    return analysis


def _add_loudness_ecma(ax, analysis: Analysis) -> None:
    """ECMA-418-2 loudness over time on the ISO 532-1 loudness panel."""
    ecma = analysis.loudness_ecma
    if ecma is None or analysis.loudness_time is None or ecma.loudness.size == 0:
        return
    ax.plot(ecma.time, ecma.loudness, color="C2", lw=0.9,
            label="N(l) ECMA-418-2 / sone_HMS")
    ax.set_ylim(top=max(ax.get_ylim()[1], 1.1 * float(ecma.loudness.max())))
    ax.legend(loc="upper right", fontsize="x-small", ncol=1)


def binaural_figure(result: BinauralAnalysis, title: str) -> Figure:
    """The binaural page of two ears: ECMA-418-2 loudness and roughness of each ear and
    combined, beside the ISO 532-1 loudness of each ear, and the single values."""
    from matplotlib.figure import Figure

    figure = Figure(figsize=PAGE_SIZE_IN, layout="constrained")
    figure.suptitle(title, fontsize=9)
    loudness_ax, roughness_ax, table_ax = figure.subplots(3, 1)
    ears = (("left", result.left, "C0"), ("right", result.right, "C1"))
    for name, ear, colour in ears:
        if ear.loudness_ecma is not None:
            loudness_ax.plot(ear.loudness_ecma.time, ear.loudness_ecma.loudness, color=colour,
                             lw=0.8, label=f"{name} ear, ECMA-418-2 / sone_HMS")
        if ear.loudness_time is not None:
            loudness_ax.plot(ear.loudness_time.time, ear.loudness_time.loudness, color=colour,
                             lw=0.6, ls=":", label=f"{name} ear, ISO 532-1 / sone")
        if ear.roughness_ecma is not None:
            roughness_ax.plot(ear.roughness_ecma.time, ear.roughness_ecma.roughness,
                              color=colour, lw=0.8, label=f"{name} ear")
    b = result.binaural
    if b is not None:
        loudness_ax.plot(b.loudness_ecma.time, b.loudness_ecma.loudness, color="k", lw=1.2,
                         label="binaural, ECMA-418-2 / sone_HMS")
        roughness_ax.plot(b.roughness_time, b.roughness, color="k", lw=1.2, label="binaural")
    loudness_ax.set_title("Loudness over time")
    loudness_ax.set_ylabel("Loudness / sone_HMS, sone")
    roughness_ax.set_title("ECMA-418-2 roughness over time")
    roughness_ax.set_ylabel("Roughness / asper_HMS")
    for ax in (loudness_ax, roughness_ax):
        ax.set_xlabel("Time / s")
        ax.set_xlim(0.0, result.left.duration)
        ax.legend(loc="upper right", fontsize="x-small")
    table_ax.axis("off")
    values = result.summary()
    rows = [(label, values.get(key, math.nan), unit) for key, label, unit in BINAURAL_ROWS]
    for index, (label, value, unit) in enumerate(rows):
        y = 1.0 - (index + 1) / (len(rows) + 1)
        table_ax.text(0.0, y, label, fontsize=7, va="top", transform=table_ax.transAxes)
        table_ax.text(0.74, y, format_value(value, unit), fontsize=7, va="top", ha="right",
                      family="monospace", transform=table_ax.transAxes)
        table_ax.text(0.78, y, unit, fontsize=7, va="top", transform=table_ax.transAxes)
    table_ax.set_title("Binaural values (quadratic mean of the ears, band by band); "
                       "tonality per ear", fontsize=8)
    if result.unavailable:
        table_ax.text(0.0, 0.0, result.unavailable, fontsize=7, transform=table_ax.transAxes)
    return figure


# The rows of the binaural page: summary key, label, unit.
BINAURAL_ROWS = (
    ("binaural_loudness_ecma_mean_sone_hms", "N ECMA, binaural, mean from 0.3 s", "sone_HMS"),
    ("binaural_loudness_ecma_n5_sone_hms", "N5 ECMA, binaural", "sone_HMS"),
    ("binaural_loudness_ecma_max_sone_hms", "Nmax ECMA, binaural", "sone_HMS"),
    ("binaural_roughness_ecma_asper_hms", "Roughness ECMA, binaural, R90", "asper_HMS"),
    ("left_tonality_ecma_tu_hms", "Tonality ECMA, left ear", "tu_HMS"),
    ("right_tonality_ecma_tu_hms", "Tonality ECMA, right ear", "tu_HMS"),
)


def render_binaural_report(path: PathLike, output: PathLike, *, sound_field: str = "free",
                           full_scale_db: Optional[float] = None,
                           pa_per_unit: Optional[float] = None,
                           calibration_file: Optional[PathLike] = None,
                           calibration_level_db: float = DEFAULT_CALIBRATOR_LEVEL_DB,
                           dpi: int = 150, threads: int = 0) -> BinauralAnalysis:
    """Analyses a two-channel head and torso recording (channel 1 left ear, channel 2
    right) and writes its binaural page; arguments as for :func:`render_report`.

    Raises ValueError for a file with another channel count.
    """
    output = os.fspath(output)
    extension = os.path.splitext(output)[1].lower().lstrip(".")
    if extension not in FORMATS:
        raise ValueError(f"report format must be one of {', '.join(FORMATS)}; "
                         f"got {output!r}")
    result = analyse_file(path, sound_field, full_scale_db=full_scale_db,
                          pa_per_unit=pa_per_unit, calibration_file=calibration_file,
                          calibration_level_db=calibration_level_db, threads=threads,
                          binaural=True)
    binaural = BinauralAnalysis(left=result.channels[0], right=result.channels[1],
                                binaural=result.binaural,
                                unavailable=None if result.binaural else "not computed")
    title = (f"{os.path.basename(result.path)}: binaural, channel 1 left ear, channel 2 "
             f"right ear, {binaural.left.duration:.2f} s, {binaural.left.sound_field} field\n"
             f"Calibration: {result.calibration.description}")
    binaural_figure(binaural, title).savefig(output, dpi=dpi, format=extension)
    return binaural
