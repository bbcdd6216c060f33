"""Command line of the psyquant package.

    python3 -m psyquant report FILE -o report.png [--field diffuse]
        [--channel N] [--full-scale-db L | --pa-per-unit X |
         --calibration-file CAL [--calibration-level DB]]
"""

import argparse
import sys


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
    return parser


def main(argv=None):
    arguments = _parser().parse_args(argv)
    import matplotlib

    matplotlib.use("Agg")
    from . import _library, files
    from .report import render_report

    try:
        render_report(arguments.file, arguments.output, sound_field=arguments.field,
                      channel=arguments.channel, full_scale_db=arguments.full_scale_db,
                      pa_per_unit=arguments.pa_per_unit,
                      calibration_file=arguments.calibration_file,
                      calibration_level_db=arguments.calibration_level, dpi=arguments.dpi)
    except (OSError, ValueError, TypeError, files.SoundFileError,
            _library.PsyquantError) as error:
        print(f"psyquant: {error}", file=sys.stderr)
        return 1
    print(arguments.output)
    return 0


if __name__ == "__main__":
    sys.exit(main())
