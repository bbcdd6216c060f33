"""Many files at once on a Dask cluster (dask.distributed).

Each file is one task: it is read, calibrated and resampled on a worker and
every metric is computed for each of its channels. The workers must be able
to open the paths and import psyquant; on a local cluster (the default)
both hold, as the workers inherit this interpreter's package path and the
library that it loaded.
"""

import math
import os
import pathlib

from .analysis import SUMMARY_COLUMNS, analyse
from .files import DEFAULT_CALIBRATOR_LEVEL_DB, load

TABLE_COLUMNS = ("path", "channel", "duration_s", "sound_field", "calibration", "error") \
    + tuple(SUMMARY_COLUMNS)


def _row(path, channel=None, duration=math.nan, sound_field="", calibration="", error=""):
    row = dict.fromkeys(SUMMARY_COLUMNS, math.nan)
    row.update(path=path, channel=channel, duration_s=duration, sound_field=sound_field,
               calibration=calibration, error=error)
    return row


def analyse_file(path, sound_field="free", calibration=None, time_series=False):
    """Rows of single values (one per channel) and, if asked, the Analysis objects.

    Never raises for a bad file: the failure is described in the `error`
    field of a single row whose channel is None.
    """
    path = os.fspath(path)
    try:
        recording = load(path, **(calibration or {}))
        rows, analyses = [], {}
        for channel, signal in enumerate(recording):
            analysis = analyse(signal, sound_field)
            row = _row(path, channel, analysis.duration, analysis.sound_field,
                       recording.calibration.description,
                       "; ".join(f"{name}: {reason}"
                                 for name, reason in analysis.unavailable.items()))
            row.update(analysis.summary())
            rows.append(row)
            if time_series:
                analyses[(path, channel)] = analysis
        return rows, analyses
    except Exception as error:  # reported in the file's row, the batch goes on
        return [_row(path, error=f"{type(error).__name__}: {error}")], {}


def _worker_environment():
    from ._library import library_path

    package_parent = str(pathlib.Path(__file__).resolve().parent.parent)
    python_path = os.pathsep.join(
        p for p in (package_parent, os.environ.get("PYTHONPATH", "")) if p)
    return {"PYTHONPATH": python_path, "PSYQUANT_LIBRARY": library_path()}


def _connect(scheduler, n_workers, local_directory):
    """A Client, and what this call started and so must close afterwards."""
    from distributed import Client, LocalCluster

    if isinstance(scheduler, Client):
        return scheduler, []
    if scheduler is not None:
        client = Client(scheduler)
        return client, [client]
    # Dashboard on a free port, so that clusters already running do not clash.
    cluster = LocalCluster(n_workers=n_workers, threads_per_worker=1, processes=True,
                           dashboard_address=":0", env=_worker_environment(),
                           local_directory=local_directory)
    client = Client(cluster)
    return client, [client, cluster]


def batch(paths, *, scheduler=None, n_workers=None, sound_field="free", full_scale_db=None,
          pa_per_unit=None, calibration_file=None,
          calibration_level_db=DEFAULT_CALIBRATOR_LEVEL_DB, time_series=False, progress=True,
          local_directory=None):
    """Analyses many sound files on a Dask cluster.

    Parameters
    ----------
    paths : iterable of str or path-like
        The files; the workers must be able to open them.
    scheduler : str or distributed.Client, optional
        Address of a running scheduler (e.g. "tcp://10.0.0.5:8786") or a
        Client. Without one a LocalCluster of `n_workers` processes is
        started for the call and shut down afterwards.
    n_workers : int, optional
        Worker processes of the local cluster (default: CPU count).
    sound_field : {"free", "diffuse"}
    full_scale_db, pa_per_unit, calibration_file, calibration_level_db
        One calibration for every file, as for :func:`psyquant.load`.
    time_series : bool
        Also return every file's Analysis (all arrays) by (path, channel).
    progress : bool
        Show Dask's progress bar while the files are analysed.
    local_directory : str, optional
        Scratch directory of the local cluster's workers.

    Returns
    -------
    pandas.DataFrame, or (DataFrame, dict) when `time_series` is true
        One row per file and channel, in the order of `paths`, with the
        columns of TABLE_COLUMNS: the single values (NaN where a metric is
        unavailable) and an `error` text, empty when all went well. A file
        that fails gives one row with channel <NA> and its error.
    """
    import pandas
    from distributed import progress as show_progress

    paths = [os.fspath(p) for p in paths]
    calibration = {"full_scale_db": full_scale_db, "pa_per_unit": pa_per_unit,
                   "calibration_file": calibration_file,
                   "calibration_level_db": calibration_level_db}
    client, started = _connect(scheduler, n_workers or os.cpu_count() or 1, local_directory)
    try:
        futures = [client.submit(analyse_file, path, sound_field, calibration, time_series,
                                 key=f"psyquant-{index}-{os.path.basename(path)}", pure=False)
                   for index, path in enumerate(paths)]
        if progress:
            show_progress(futures)
        rows, analyses = [], {}
        for path, future in zip(paths, futures):
            try:
                file_rows, file_analyses = future.result()
            except Exception as error:  # a worker lost while analysing the file
                file_rows, file_analyses = [_row(path, error=f"{type(error).__name__}: "
                                                             f"{error}")], {}
            rows.extend(file_rows)
            analyses.update(file_analyses)
    finally:
        for connection in started:
            connection.close()
    table = pandas.DataFrame(rows, columns=list(TABLE_COLUMNS))
    table["channel"] = table["channel"].astype("Int64")  # <NA> for a failed file
    return (table, analyses) if time_series else table
