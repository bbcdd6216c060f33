"""Runs the psyquant Python tests with pytest; used by CTest.

Exits with 77 (reported by CTest as skipped) only when numpy, without which
the package cannot work at all, is missing. A missing pytest or any other
dependency is a failure, so that an incomplete set-up does not pass quietly.

    python3 run.py [pytest arguments...]
"""

import os
import pathlib
import sys

SKIP_EXIT_CODE = 77

here = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(here.parent))

try:
    import numpy  # noqa: F401
except ImportError:
    print(f"numpy is not installed for {sys.executable}: Python tests skipped")
    sys.exit(SKIP_EXIT_CODE)

import pytest  # noqa: E402

os.environ.setdefault("MPLBACKEND", "Agg")
sys.exit(pytest.main(["-p", "no:cacheprovider", "-q", "--rootdir", str(here)] + sys.argv[1:]))
