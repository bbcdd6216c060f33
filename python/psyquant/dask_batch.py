"""Many files at once on a Dask cluster (dask.distributed).

Each file is read in blocks, calibrated and converted on a worker. A short
file is one task, every metric of every channel; a file of at least
`split_s` seconds is split into one task per channel and metric group
(:mod:`psyquant.batch_parts`), so that many workers serve one long file.
The table is assembled from the parts with the same numbers in the same
order as one task would give.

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
import multiprocessing
import os
import pathlib
import sys
import types
from typing import TYPE_CHECKING, Any, Dict, Iterable, List, Optional, Sequence, Tuple, Union

from .analysis import SUMMARY_COLUMNS, Analysis
from .batch_parts import (BASE_COLUMNS, FilePlan, PartResult, analyse_part, file_parts,
                          file_rows, plan_file, table_columns)
from .files import DEFAULT_CALIBRATOR_LEVEL_DB, PathLike
from .raw_input import RawFormat

if TYPE_CHECKING:
    from pandas import DataFrame

TABLE_COLUMNS = BASE_COLUMNS + tuple(SUMMARY_COLUMNS)
WORKER_START_TIMEOUT_S = 60.0
SPLIT_SECONDS = 30.0  # files at least this long are split into channel and metric tasks


class BatchSetupError(RuntimeError):
    """The batch cannot run as set up (e.g. worker processes without a main guard)."""


def _thread_plan(threads: int, n_workers: Optional[int]) -> Tuple[int, int]:
    """Workers of a local cluster and the cores of each task, for `threads` in total.

    Each worker runs one task (a file or a part of one) at a time, one
    analyser after the other; so `threads` cores in all are `threads`
    workers of one core each, and with fewer workers asked for, each task
    gets a share of the cores (0: no analyser starts threads of its own).
    """
    cores = threads if threads > 0 else (os.cpu_count() or 1)
    workers = n_workers or cores
    return workers, max(1, cores // workers) if threads > 0 else 0


def _show_progress(futures_by_file: Sequence[Sequence[Any]], stream=None) -> None:
    """A progress bar of the files done, drawn as their tasks complete.

    Dask's own progress bar streams from the scheduler, and closing the
    client after it logs a cancelled stream as an ERROR with a traceback;
    this one only waits on the futures.
    """
    import time

    from distributed import as_completed

    stream = stream or sys.stdout
    left = [len(futures) for futures in futures_by_file]
    total, done, start = len(futures_by_file), left.count(0), time.monotonic()
    file_of = {future.key: index for index, futures in enumerate(futures_by_file)
               for future in futures}

    def draw():
        filled = 40 * done // max(total, 1)
        share = 100 * done // max(total, 1)
        stream.write(f"\r[{'#' * filled}{' ' * (40 - filled)}] | {share}% Completed | "
                     f"{done} of {total} files | {time.monotonic() - start:.1f}s")
        stream.flush()

    draw()
    for future in as_completed([f for futures in futures_by_file for f in futures]):
        index = file_of[future.key]
        left[index] -= 1
        if left[index] == 0:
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
          progress: bool = True, local_directory: Optional[str] = None,
          split_s: Optional[float] = SPLIT_SECONDS, raw: Optional[RawFormat] = None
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
        Show a progress bar of the files done.
    local_directory : str, optional
        Scratch directory of the local cluster's workers.
    split_s : float or None
        Files at least this long (in s; default 30) are analysed as one task
        per channel and metric group, which workers run side by side, each
        reading the file; None keeps every file one task. The results do not
        depend on it.
    raw : RawFormat, optional
        Every file holds headerless samples of this encoding, rate and
        channel count, as for :func:`psyquant.load`.

    Returns
    -------
    pandas.DataFrame, or (DataFrame, dict) when `time_series` is true
        One row per file and channel (channels counted from 1), in the order
        of `paths`: the single values (NaN where a metric is unavailable),
        the `warnings` about the file and its signal (a truncated file, a
        data chunk its channel count does not divide, levels outside the
        models' range, a DC offset), and an `error` text, empty when all went
        well. A file that fails gives one row with channel <NA> and its error.
    """
    import pandas

    names = [os.fspath(p) for p in paths]
    calibration = {"full_scale_db": full_scale_db, "pa_per_unit": pa_per_unit,
                   "calibration_file": calibration_file,
                   "calibration_level_db": calibration_level_db,
                   "calibration_channel": calibration_channel}
    columns = table_columns(percentiles)
    workers, task_threads = _thread_plan(threads, n_workers)
    client, started = _connect(scheduler, workers, local_directory, processes)
    try:
        plans = _plans(client, names, calibration, raw)
        futures = [_submit_parts(client, index, plan, split_s, sound_field, task_threads,
                                 percentiles, time_series)
                   for index, plan in enumerate(plans)]
        if progress:
            _show_progress(futures)
        rows, analyses = [], {}
        for plan, file_futures in zip(plans, futures):
            file_rows_, file_analyses = file_rows(plan, _part_results(file_futures), columns,
                                                  time_series)
            rows.extend(file_rows_)
            analyses.update(file_analyses)
    finally:
        for connection in started:
            connection.close()
    table = pandas.DataFrame(rows, columns=list(BASE_COLUMNS) + list(columns))
    table["channel"] = table["channel"].astype("Int64")  # <NA> for a failed file
    return (table, analyses) if time_series else table


def _task_key(kind: str, index: int, path: str, *detail: object) -> str:
    return "-".join(["psyquant", kind, str(index)] + [str(d) for d in detail]
                    + [os.path.basename(path)])


def _plans(client, paths: List[str], calibration: Dict[str, Any],
           raw: Optional[RawFormat]) -> List[FilePlan]:
    """Each file opened on a worker (which, unlike this process, must see it)."""
    futures = [client.submit(plan_file, path, calibration, raw, key=_task_key("plan", i, path),
                             pure=False)
               for i, path in enumerate(paths)]
    plans = []
    for path, future in zip(paths, futures):
        try:
            plans.append(future.result())
        except Exception as error:  # a worker lost while opening the file
            plans.append(FilePlan(path, error=f"{type(error).__name__}: {error}"))
    return plans


def _submit_parts(client, index: int, plan: FilePlan, split_s: Optional[float],
                  sound_field: str, threads: int, percentiles: Optional[Sequence[float]],
                  time_series: bool) -> List[Any]:
    if plan.error:
        return []
    futures = []
    for number, part in enumerate(file_parts(plan, split_s)):
        futures.append(client.submit(analyse_part, plan, part, sound_field, threads, percentiles,
                                     time_series, key=_task_key("part", index, plan.path, number),
                                     priority=part.priority(plan.duration_s), pure=False))
    return futures


def _part_results(futures: List[Any]) -> List[PartResult]:
    results = []
    for future in futures:
        try:
            results.append(future.result())
        except Exception as error:  # a worker lost while analysing the part
            results.append(PartResult(error=f"{type(error).__name__}: {error}"))
    return results
