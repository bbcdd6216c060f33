"""Many files at once on a Dask cluster (dask.distributed).

Each file is one task: it is read in blocks, calibrated and converted on a
worker, and every metric is computed for each of its channels.

Without a scheduler, a local cluster of worker *threads* in this process is
started: the library releases the interpreter lock in every call, so threads
use the cores as well as processes do (measured: see the README), and they
need no ``if __name__ == "__main__":`` guard, start at once and share the
loaded library. ``processes=True`` asks for worker processes instead; those
re-import the main script, so a script that calls :func:`batch` at its top
level without the guard is refused with a clear error rather than left to
restart its workers for ever. With a scheduler address, the workers of that
cluster must have psyquant and libpsyquant.so installed and be able to open
the paths.
"""

from __future__ import annotations

import ast
import math
import multiprocessing
import os
import pathlib
import sys
import types
from typing import TYPE_CHECKING, Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

from .analysis import SUMMARY_COLUMNS, Analysis, analyse_file, percentile_columns
from .files import DEFAULT_CALIBRATOR_LEVEL_DB, PathLike

if TYPE_CHECKING:
    from pandas import DataFrame

BASE_COLUMNS = ("path", "channel", "duration_s", "sound_field", "calibration", "warnings",
                "error")
TABLE_COLUMNS = BASE_COLUMNS + tuple(SUMMARY_COLUMNS)
WORKER_START_TIMEOUT_S = 60.0


class BatchSetupError(RuntimeError):
    """The batch cannot run as set up (e.g. worker processes without a main guard)."""


def _row(path, channel=None, duration=math.nan, sound_field="", calibration="", warnings="",
         error="", columns=SUMMARY_COLUMNS):
    row = dict.fromkeys(columns, math.nan)
    row.update(path=path, channel=channel, duration_s=duration, sound_field=sound_field,
               calibration=calibration, warnings=warnings, error=error)
    return row


def analyse_file_rows(path: PathLike, sound_field: str = "free",
                      calibration: Optional[Dict[str, Any]] = None, time_series: bool = False,
                      threads: int = 0, percentiles: Optional[Sequence[float]] = None
                      ) -> Tuple[List[dict], dict]:
    """Rows of single values (one per channel, from 1) and, if asked, the Analysis objects.

    Never raises for a bad file: the failure is described in the `error`
    field of a single row whose channel is None.
    """
    import warnings

    path = os.fspath(path)
    columns = dict(SUMMARY_COLUMNS, **percentile_columns(percentiles or ()))
    try:
        with warnings.catch_warnings():
            # Reported in the table's warnings column instead.
            warnings.simplefilter("ignore")
            result = analyse_file(path, sound_field, threads=threads, percentiles=percentiles,
                                  parallel=False, **(calibration or {}))
        rows, analyses = [], {}
        for analysis in result.channels:
            row = _row(path, analysis.channel, analysis.duration, analysis.sound_field,
                       result.calibration.description,
                       "; ".join(result.warnings + analysis.warnings),
                       "; ".join(f"{name}: {reason}"
                                 for name, reason in analysis.unavailable.items()),
                       columns)
            row.update(analysis.summary())
            rows.append(row)
            if time_series:
                analyses[(path, analysis.channel)] = analysis
        return rows, analyses
    except Exception as error:  # reported in the file's row, the batch goes on
        return [_row(path, error=f"{type(error).__name__}: {error}", columns=columns)], {}


def _thread_plan(threads: int, n_workers: Optional[int]) -> Tuple[int, int]:
    """Workers of a local cluster and worker threads per analyser, for `threads` in total.

    Each worker runs one file's analyses at a time on its own thread, so
    `threads` cores in all are `threads` workers whose analysers start no
    threads; with fewer workers asked for, each analyser gets a share of
    the rest.
    """
    cores = threads if threads > 0 else (os.cpu_count() or 1)
    workers = n_workers or cores
    return workers, max(0, cores // workers - 1) if threads > 0 else 0


def _show_progress(futures: Sequence[Any], stream=None) -> None:
    """A progress bar of the files done, drawn as their futures complete.

    Dask's own progress bar streams from the scheduler, and closing the
    client after it logs a cancelled stream as an ERROR with a traceback;
    this one only waits on the futures.
    """
    import time

    from distributed import as_completed

    stream = stream or sys.stdout
    total, done, start = len(futures), 0, time.monotonic()

    def draw():
        filled = 40 * done // max(total, 1)
        share = 100 * done // max(total, 1)
        stream.write(f"\r[{'#' * filled}{' ' * (40 - filled)}] | {share}% Completed | "
                     f"{done} of {total} files | {time.monotonic() - start:.1f}s")
        stream.flush()

    draw()
    for _ in as_completed(futures):
        done += 1
        draw()
    stream.write("\n")
    stream.flush()


def _worker_environment():
    from ._library import library_path

    package_parent = str(pathlib.Path(__file__).resolve().parent.parent)
    python_path = os.pathsep.join(
        p for p in (package_parent, os.environ.get("PYTHONPATH", "")) if p)
    return {"PYTHONPATH": python_path, "PSYQUANT_LIBRARY": library_path()}


def _under_main_guard(source: str, line: int) -> bool:
    """Whether line `line` of a script lies inside an ``if __name__ == "__main__":`` block."""
    try:
        tree = ast.parse(source)
    except SyntaxError:
        return True  # cannot tell: do not refuse
    for node in ast.walk(tree):
        if isinstance(node, ast.If) and "__main__" in ast.unparse(node.test) \
                and "__name__" in ast.unparse(node.test):
            if node.lineno <= line <= (node.end_lineno or node.lineno):
                return True
    # A call inside a function runs only when the function is called.
    for node in ast.walk(tree):
        if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda)):
            if node.lineno <= line <= (node.end_lineno or node.lineno):
                return True
    return False


def _check_process_start() -> None:
    """Refuses worker processes that would re-run a guard-less main script."""
    if multiprocessing.parent_process() is not None:
        raise BatchSetupError(
            "psyquant.batch was called while a worker process imported the main script: "
            "put the call under `if __name__ == \"__main__\":`, or use worker threads "
            "(the default, processes=False)")
    main = sys.modules.get("__main__")
    script = getattr(main, "__file__", None)
    if not script or not os.path.isfile(script):
        return  # interactive, -c or a notebook: nothing is re-imported
    frame: Optional[types.FrameType] = sys._getframe(1)
    while frame is not None and frame.f_globals is not main.__dict__:
        frame = frame.f_back
    if frame is None:
        return
    try:
        source = pathlib.Path(script).read_text()
    except OSError:
        return
    if not _under_main_guard(source, frame.f_lineno):
        raise BatchSetupError(
            f"{os.path.basename(script)} line {frame.f_lineno}: worker processes re-import "
            "the main script, and this call of psyquant.batch is not under "
            "`if __name__ == \"__main__\":`, so each worker would start the batch again. "
            "Put it under that guard, or use worker threads (processes=False, the default)")


def _connect(scheduler, n_workers, local_directory, processes):
    """A Client, and what this call started and so must close afterwards."""
    from distributed import Client, LocalCluster

    if isinstance(scheduler, Client):
        return scheduler, []
    if scheduler is not None:
        client = Client(scheduler, timeout=WORKER_START_TIMEOUT_S)
        return client, [client]
    if processes:
        _check_process_start()
        cluster = LocalCluster(n_workers=n_workers, threads_per_worker=1, processes=True,
                               dashboard_address=":0", env=_worker_environment(),
                               local_directory=local_directory)
    else:
        cluster = LocalCluster(n_workers=1, threads_per_worker=n_workers, processes=False,
                               dashboard_address=":0", local_directory=local_directory)
    client = Client(cluster)
    try:
        client.wait_for_workers(1, timeout=WORKER_START_TIMEOUT_S)
    except Exception as error:
        client.close()
        cluster.close()
        raise BatchSetupError(f"no Dask worker started within {WORKER_START_TIMEOUT_S:g} s: "
                              f"{error}") from None
    return client, [client, cluster]


def batch(paths: Iterable[PathLike], *, scheduler: Union[str, Any, None] = None,
          n_workers: Optional[int] = None, processes: bool = False,
          sound_field: str = "free", full_scale_db: Optional[float] = None,
          pa_per_unit: Optional[float] = None, calibration_file: Optional[PathLike] = None,
          calibration_level_db: float = DEFAULT_CALIBRATOR_LEVEL_DB,
          calibration_channel: int = 1, threads: int = 0,
          percentiles: Optional[Sequence[float]] = None, time_series: bool = False,
          progress: bool = True, local_directory: Optional[str] = None
          ) -> Union[DataFrame, Tuple[DataFrame, Dict[Tuple[str, int], Analysis]]]:
    """Analyses many sound files on a Dask cluster.

    Parameters
    ----------
    paths : iterable of str or path-like
        The files; the workers must be able to open them.
    scheduler : str or distributed.Client, optional
        Address of a running scheduler (e.g. "tcp://10.0.0.5:8786") or a
        Client. Without one a local cluster is started for the call and shut
        down afterwards.
    n_workers : int, optional
        Workers of the local cluster (default: CPU count).
    processes : bool
        Local workers as processes instead of threads (the default). A
        script must then call batch under ``if __name__ == "__main__":``.
    sound_field : {"free", "diffuse"}
    full_scale_db, pa_per_unit, calibration_file, calibration_level_db, calibration_channel
        One calibration for every file, as for :func:`psyquant.load`.
    threads : int
        Cores the whole call uses (0: one per worker). With no `n_workers`
        the local cluster gets that many workers, whose analysers start no
        threads of their own; so ``threads=6`` keeps to 6 cores.
    percentiles : sequence of float, optional
        Also the series exceeded for these p % of the time (columns such as n50_sone).
    time_series : bool
        Also return every file's Analysis (all arrays) by (path, channel).
    progress : bool
        Show Dask's progress bar while the files are analysed.
    local_directory : str, optional
        Scratch directory of the local cluster's workers.

    Returns
    -------
    pandas.DataFrame, or (DataFrame, dict) when `time_series` is true
        One row per file and channel (channels counted from 1), in the order
        of `paths`: the single values (NaN where a metric is unavailable),
        the `warnings` about the file and its level, and an `error` text,
        empty when all went well. A file that fails gives one row with
        channel <NA> and its error.
    """
    import pandas

    paths = [os.fspath(p) for p in paths]
    calibration = {"full_scale_db": full_scale_db, "pa_per_unit": pa_per_unit,
                   "calibration_file": calibration_file,
                   "calibration_level_db": calibration_level_db,
                   "calibration_channel": calibration_channel}
    columns = dict(SUMMARY_COLUMNS, **percentile_columns(percentiles or ()))
    workers, analyser_threads = _thread_plan(threads, n_workers)
    client, started = _connect(scheduler, workers, local_directory, processes)
    try:
        futures = [client.submit(analyse_file_rows, path, sound_field, calibration, time_series,
                                 analyser_threads, percentiles,
                                 key=f"psyquant-{index}-{os.path.basename(path)}", pure=False)
                   for index, path in enumerate(paths)]
        if progress:
            _show_progress(futures)
        rows, analyses = [], {}
        for path, future in zip(paths, futures):
            try:
                file_rows, file_analyses = future.result()
            except Exception as error:  # a worker lost while analysing the file
                file_rows, file_analyses = [_row(path, error=f"{type(error).__name__}: "
                                                             f"{error}", columns=columns)], {}
            rows.extend(file_rows)
            analyses.update(file_analyses)
    finally:
        for connection in started:
            connection.close()
    table = pandas.DataFrame(rows, columns=list(BASE_COLUMNS) + list(columns))
    table["channel"] = table["channel"].astype("Int64")  # <NA> for a failed file
    return (table, analyses) if time_series else table
