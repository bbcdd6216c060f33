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


def main(arguments):
    here = pathlib.Path(__file__).resolve().parent
    sys.path.insert(0, str(here.parent))
    try:
        import numpy  # noqa: F401
    except ImportError:
        print(f"numpy is not installed for {sys.executable}: Python tests skipped")
        return SKIP_EXIT_CODE
    import pytest

    os.environ.setdefault("MPLBACKEND", "Agg")
    return pytest.main(["-p", "no:cacheprovider", "-q", "--rootdir", str(here)] + arguments)


# The guard matters: Dask's worker processes are spawned, and a spawned
# process imports the parent's main module again.
if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
