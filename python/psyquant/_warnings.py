"""The package's warnings, which the batch's worker threads keep to their rows.

warnings.catch_warnings changes the interpreter's filters for every thread:
worker threads that each silenced their own calls that way could restore
one another's filters in the wrong order and leave warnings off (or on) for
the whole process. A flag of the calling thread silences that thread only.
"""

from __future__ import annotations

import contextlib
import threading
import warnings
from typing import Iterator

_thread = threading.local()


def warn(warning: Warning, stacklevel: int = 2) -> None:
    """warnings.warn, unless the calling thread is within :func:`quiet`."""
    if getattr(_thread, "quiet", False):
        return
    warnings.warn(warning, stacklevel=stacklevel + 1)


@contextlib.contextmanager
def quiet() -> Iterator[None]:
    """Drops the package's warnings in this thread (its results still hold them)."""
    previous = getattr(_thread, "quiet", False)
    _thread.quiet = True
    try:
        yield
    finally:
        _thread.quiet = previous
