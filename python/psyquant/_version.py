"""The package's version: the one in the repository's VERSION file.

The build backend reads the same file when the package is installed, and
CMake reads it for the library, so the three always agree.
"""

from __future__ import annotations

import pathlib


def _version() -> str:
    source_tree = pathlib.Path(__file__).resolve().parents[2] / "VERSION"
    if source_tree.is_file() and (source_tree.parent / "python" / "psyquant").is_dir():
        return source_tree.read_text().strip()
    try:
        from importlib.metadata import version

        return version("psyquant")
    except Exception:  # neither a source tree nor an installed distribution
        return "unknown"


__version__ = _version()
