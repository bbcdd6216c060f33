"""Command line of the psyquant package.

    python3 -m psyquant report FILE -o report.png [--field diffuse]
        [--channel N] [--full-scale-db L | --pa-per-unit X |
         --calibration-file CAL [--calibration-level DB]]
"""

from __future__ import annotations

import argparse
import sys
from typing import Optional, Sequence


def _parser():
    parser = argparse.ArgumentParser(prog="python3 -m psyquant",
                                     description="Psychoacoustic metrics of sound files.")
    commands = parser.add_subparsers(dest="command", required=True)
    report = commands.add_parser(
        "report", help="draw a one-page report of a sound file",
        description="Analyses one channel of FILE with every metric and draws a one-page "
                    "report with the single values, titled with the file name and the "
                    "calibration.")
    report.add_argument("file", metavar="FILE", help="sound file (WAV, FLAC, ...)")
    report.add_argument("-o", "--output", required=True,
                        help="the page to write: .png, .pdf or .svg")
    report.add_argument("--field", choices=("free", "diffuse"), default="free",
                        help="sound field (default: free)")
    report.add_argument("--channel", type=int, default=1,
                        help="channel to analyse, from 1 (default: 1)")
    calibration = report.add_mutually_exclusive_group()
    calibration.add_argument("--full-scale-db", type=float, metavar="L",
                             help="a full-scale sine has L dB SPL")
    calibration.add_argument("--pa-per-unit", type=float, metavar="X",
                             help="one digital unit is X Pa")
    calibration.add_argument("--calibration-file", metavar="CAL",
                             help="recording of a calibrator through the same chain")
    report.add_argument("--calibration-level", type=float, default=94.0, metavar="DB",
                        help="level of the calibrator, dB SPL (default: 94)")
    report.add_argument("--dpi", type=int, default=150, help="resolution of a PNG page")
    report.add_argument("--scale", choices=("fixed", "auto"), default="fixed",
                        help="colour scales of the maps: the same for every report (default) "
                             "or fitted to the data")
    report.add_argument("--threads", type=int, default=0,
                        help="cores the analysis uses in all (default: 0, one per analyser)")
    return parser


class _Progress:
    """Percentage of the file analysed, on standard error: a live line on a terminal."""

    def __init__(self, name):
        self.name = name
        self.shown = -1
        self.live = sys.stderr.isatty()

    def __call__(self, fraction):
        percent = int(100 * fraction)
        if self.live and percent != self.shown:
            print(f"\r{self.name}: analysed {percent} %", end="", file=sys.stderr, flush=True)
        elif not self.live and percent // 10 != self.shown // 10:
            print(f"{self.name}: analysed {percent} %", file=sys.stderr, flush=True)
        self.shown = percent

    def done(self):
        if self.live and self.shown >= 0:
            print(file=sys.stderr)


def main(argv: Optional[Sequence[str]] = None) -> int:
    arguments = _parser().parse_args(argv)
    import matplotlib

    matplotlib.use("Agg")
    import warnings

    from . import _library, _soxr, files
    from .report import ReportError, render_report

    progress = _Progress(arguments.file)

    def show_warning(message, category, filename, lineno, file=None, line=None):
        print(f"psyquant: warning: {message}", file=sys.stderr)

    warnings.showwarning = show_warning
    try:
        render_report(arguments.file, arguments.output, sound_field=arguments.field,
                      channel=arguments.channel, full_scale_db=arguments.full_scale_db,
                      pa_per_unit=arguments.pa_per_unit,
                      calibration_file=arguments.calibration_file,
                      calibration_level_db=arguments.calibration_level, dpi=arguments.dpi,
                      scale=arguments.scale, threads=arguments.threads, progress=progress)
    except (OSError, ValueError, TypeError, files.SoundFileError, _soxr.ResamplerError,
            _library.PsyquantError, ReportError) as error:
        progress.done()
        print(f"psyquant: {error}", file=sys.stderr)
        return 1
    progress.done()
    print(arguments.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
