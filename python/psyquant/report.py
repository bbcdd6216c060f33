"""A one-page report of a sound file: every metric and its single values.

    python3 -m psyquant report FILE -o report.png      (or .pdf, .svg)

or, from Python, :func:`render_report`. The page is drawn without a display
(matplotlib's Agg canvas), so it works on servers and in CI.
"""

import os

from . import plots
from .analysis import SUMMARY_COLUMNS, analyse_file, format_value
from .files import DEFAULT_CALIBRATOR_LEVEL_DB

PAGE_SIZE_IN = (8.27, 11.69)  # A4 portrait
FORMATS = ("png", "pdf", "svg")


def _unavailable(ax, title, reason):
    ax.set_title(title)
    ax.text(0.5, 0.5, reason, ha="center", va="center", transform=ax.transAxes, color="0.4")
    ax.set_xticks([])
    ax.set_yticks([])


def _summary_table(ax, analysis):
    ax.axis("off")
    values = analysis.summary()
    rows = [[label, format_value(values[column]), unit]
            for column, (label, unit) in SUMMARY_COLUMNS.items()]
    table = ax.table(cellText=rows, colLabels=["Single value", "Value", "Unit"],
                     cellLoc="left", colWidths=[0.7, 0.16, 0.14], edges="horizontal",
                     bbox=[0.0, 0.0, 1.0, 1.0])
    table.auto_set_font_size(False)
    table.set_fontsize(7.5)
    ax.set_title("Single values")


def report_figure(analysis, title):
    """The report page of an Analysis as a matplotlib Figure (no display needed)."""
    from matplotlib.figure import Figure

    figure = Figure(figsize=PAGE_SIZE_IN, layout="constrained")
    figure.suptitle(title, fontsize=10)
    grid = figure.subplots(4, 2)
    panels = [
        (grid[0, 0], "loudness_time", "Loudness (ISO 532-1)", plots.plot_loudness),
        (grid[0, 1], "loudness_time", "Specific loudness", plots.plot_specific_loudness),
        (grid[1, 0], "sharpness", "Sharpness (DIN 45692)", plots.plot_sharpness),
        (grid[2, 1], "roughness_ecma", "Specific roughness (ECMA-418-2)",
         plots.plot_roughness_map),
        (grid[3, 0], "tonality_aures", "Tonality (Aures)", plots.plot_tonality),
        (grid[3, 1], "tonality_ecma", "Specific tonality (ECMA-418-2)",
         plots.plot_tonality_map),
    ]
    for ax, name, panel_title, draw in panels:
        result = getattr(analysis, name)
        if result is None:
            _unavailable(ax, panel_title, analysis.unavailable.get(name, "not computed"))
        else:
            draw(result, ax=ax)
    if analysis.roughness_dw is None and analysis.roughness_ecma is None:
        _unavailable(grid[2, 0], "Roughness", analysis.unavailable.get("roughness_dw",
                                                                        "not computed"))
    else:
        plots.plot_roughness(analysis.roughness_dw, analysis.roughness_ecma, ax=grid[2, 0])
    _summary_table(grid[1, 1], analysis)
    return figure


def render_report(path, output, *, sound_field="free", channel=1, full_scale_db=None,
                  pa_per_unit=None, calibration_file=None,
                  calibration_level_db=DEFAULT_CALIBRATOR_LEVEL_DB, dpi=150, progress=None):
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

    Returns
    -------
    Analysis
        The results drawn on the page.
    """
    output = os.fspath(output)
    extension = os.path.splitext(output)[1].lower().lstrip(".")
    if extension not in FORMATS:
        raise ValueError(f"report format must be one of {', '.join(FORMATS)}; "
                         f"got {output!r}")
    result = analyse_file(path, sound_field, channels=[channel], full_scale_db=full_scale_db,
                          pa_per_unit=pa_per_unit, calibration_file=calibration_file,
                          calibration_level_db=calibration_level_db, progress=progress)
    analysis = result.channels[0]
    title = (f"{os.path.basename(result.path)}: channel {channel} of "
             f"{result.channel_count}, {analysis.duration:.2f} s, {analysis.sound_field} field\n"
             f"Calibration: {result.calibration.description}")
    report_figure(analysis, title).savefig(output, dpi=dpi, format=extension)
    return analysis
