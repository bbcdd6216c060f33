"""Many files on a Dask LocalCluster with two worker processes."""

import dataclasses
import math
import struct
import warnings

import numpy as np
import pytest
import soundfile

import psyquant
from psyquant import batch_parts
from psyquant import dask_batch as batch_module
from conftest import am_tone, requires, sine, white_noise

# Dask's event loop start-up warns about a tornado deprecation; not ours.
pytestmark = pytest.mark.filterwarnings("ignore:make_current is deprecated:DeprecationWarning")

ALL_METRICS = ("pq_loudness_stationary", "pq_loudness_time", "pq_sharpness_din",
               "pq_roughness_dw", "pq_tonality_aures", "pq_ecma_tonal_analysis",
               "pq_roughness_ecma")


@pytest.fixture(scope="module")
def sound_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("batch")
    mono = folder / "tone.wav"
    soundfile.write(str(mono), 0.1 * sine(1000.0, 94.0, 0.5) / 1.0024, 48000)
    stereo = folder / "stereo.flac"
    left, right = 0.05 * am_tone(1000.0, 70.0, 0.0, 0.4), 0.02 * sine(2000.0, 0.0, 0.4) / 2e-5
    soundfile.write(str(stereo), np.column_stack([left, right]), 48000, subtype="PCM_24")
    broken = folder / "broken.wav"
    broken.write_bytes(b"RIFF but not really a wave file")
    return [mono, broken, stereo]


@pytest.fixture(scope="module")
def cluster(tmp_path_factory):
    from distributed import LocalCluster

    # The worker processes find the package and the library as batch() arranges.
    with LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                      dashboard_address=":0", env=batch_module._worker_environment(),
                      local_directory=str(tmp_path_factory.mktemp("dask"))) as local:
        yield local


@requires(*ALL_METRICS)
def test_batch_on_a_running_scheduler_matches_local_analysis(sound_files, cluster):
    table, analyses = psyquant.batch(sound_files, scheduler=cluster.scheduler_address,
                                     full_scale_db=100.0, time_series=True, progress=False)
    assert list(table.columns) == list(batch_module.TABLE_COLUMNS)
    mono, broken, stereo = map(str, sound_files)
    assert list(table["path"]) == [mono, broken, stereo, stereo]
    assert list(table["channel"].astype(object).where(table["channel"].notna(), None)) == \
        [1, None, 1, 2]
    # The broken file is reported in its row and does not stop the rest.
    failed = table.iloc[1]
    assert "SoundFileError" in failed["error"] and "broken.wav" in failed["error"]
    assert np.isnan(failed["loudness_sone"])
    assert (table.drop(index=1)["error"] == "").all()
    # Every value is what the same analysis gives in this process.
    for _, row in table.drop(index=1).iterrows():
        recording = psyquant.load(row["path"], full_scale_db=100.0)
        expected = psyquant.analyse(recording.signals[row["channel"] - 1]).summary()
        for column, value in expected.items():
            assert row[column] == pytest.approx(value, rel=1e-12, nan_ok=True), column
        assert row["calibration"] == recording.calibration.description
    # The time series come back by file and channel.
    assert set(analyses) == {(mono, 1), (stereo, 1), (stereo, 2)}
    varying = analyses[(stereo, 1)].loudness_time
    assert varying.specific.shape == (varying.time.size, 240)


GUARDLESS_SCRIPT = """
import sys
import psyquant

table = psyquant.batch(sys.argv[1:], full_scale_db=100.0, n_workers=2, progress=False{extra})
print("ROWS", len(table), "ERRORS", int((table["error"] != "").sum()))
print("CHANNELS", list(table["channel"].astype(object).where(table["channel"].notna(), None)))
"""


def _run_script(tmp_path, extra, files, limit_s=120):
    import os
    import subprocess
    import sys

    script = tmp_path / "plain_script.py"
    script.write_text(GUARDLESS_SCRIPT.format(extra=extra))
    environment = dict(os.environ, PYTHONPATH=str(batch_module.pathlib.Path(
        psyquant.__file__).resolve().parents[1]))
    return subprocess.run([sys.executable, str(script)] + [str(f) for f in files],
                          capture_output=True, text=True, timeout=limit_s, cwd=tmp_path,
                          env=environment)


def test_the_readme_example_works_as_a_plain_script_without_a_main_guard(sound_files,
                                                                          tmp_path):
    # Worker threads: nothing re-imports the script, so no guard is needed.
    result = _run_script(tmp_path, "", sound_files)
    assert result.returncode == 0, result.stderr
    assert "ROWS 4 ERRORS 1" in result.stdout
    assert "CHANNELS [1, None, 1, 2]" in result.stdout


def test_worker_processes_without_a_main_guard_give_a_clear_error_not_a_hang(sound_files,
                                                                             tmp_path):
    result = _run_script(tmp_path, ", processes=True", sound_files[:1], limit_s=60)
    assert result.returncode != 0
    assert "BatchSetupError" in result.stderr
    assert 'if __name__ == "__main__":' in result.stderr
    assert "plain_script.py line 5" in result.stderr


@pytest.mark.parametrize("source, line, guarded", [
    ("import x\nx.batch([])\n", 2, False),
    ("import x\nif __name__ == '__main__':\n    x.batch([])\n", 3, True),
    ("import x\ndef main():\n    x.batch([])\nmain()\n", 3, True),
    ("import x\nif __name__ == \"__main__\":\n    pass\nx.batch([])\n", 4, False),
])
def test_the_main_guard_is_recognised(source, line, guarded):
    assert batch_module._under_main_guard(source, line) is guarded


@requires("pq_loudness_stationary")
def test_batch_starts_its_own_local_cluster(sound_files, tmp_path, capsys):
    table = psyquant.batch(sound_files[:1], n_workers=2, pa_per_unit=3.0,
                           local_directory=str(tmp_path), progress=True)
    assert len(table) == 1 and table.iloc[0]["error"] == ""
    assert table.iloc[0]["loudness_sone"] > 0
    assert "Completed" in capsys.readouterr().out


def test_an_unreachable_scheduler_is_an_error_not_a_hang(sound_files, monkeypatch):
    monkeypatch.setattr(batch_module, "WORKER_START_TIMEOUT_S", 2.0)
    with pytest.raises(OSError, match="tcp://127.0.0.1:9"):
        psyquant.batch(sound_files[:1], scheduler="tcp://127.0.0.1:9", progress=False)


def test_a_successful_batch_logs_no_error_and_no_traceback(sound_files, tmp_path):
    """Run as a user runs it: a fresh interpreter, Dask's default logging, the progress bar;
    the stereo file is split into tasks."""
    import os
    import subprocess
    import sys

    script = tmp_path / "survey.py"
    script.write_text(
        "import psyquant\n"
        f"table = psyquant.batch([{str(sound_files[0])!r}, {str(sound_files[2])!r}], "
        "n_workers=2, full_scale_db=100.0, progress=True, split_s=0.3)\n"
        "print('rows', len(table), 'errors', int((table['error'] != '').sum()))\n")
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                         timeout=300, env=dict(os.environ), cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert "rows 3 errors 0" in run.stdout
    assert "Completed" in run.stdout
    log = run.stdout + run.stderr
    assert "ERROR" not in log and "Traceback" not in log, log


@pytest.mark.parametrize("threads, n_workers, plan", [
    (6, None, (6, 1)),    # six workers of one core each: six cores, not six per analyser
    (6, 2, (2, 3)),       # two workers, each task with three cores: six
    (1, None, (1, 1)),
    (3, 4, (4, 1)),       # more workers than cores asked for: one core each
    (0, 3, (3, 0)),       # no total: no analyser starts threads
])
def test_threads_is_one_total_for_the_call(threads, n_workers, plan):
    assert batch_module._thread_plan(threads, n_workers) == plan


@pytest.fixture(scope="module")
def long_file(tmp_path_factory):
    """2 s of three channels: a modulated tone, noise with a DC offset, and silence."""
    folder = tmp_path_factory.mktemp("long")
    path = folder / "three.wav"
    digital_rms = 2e-5  # white_noise and am_tone at 0 dB SPL
    channels = [0.1 * am_tone(1000.0, 70.0, 0.0, 2.0) / digital_rms,
                0.03 * white_noise(0.0, 2.0, seed=4) / digital_rms + 0.02, np.zeros(96000)]
    soundfile.write(str(path), np.column_stack(channels), 48000, subtype="PCM_24")
    # Too short for three metrics, whose reasons come from three tasks.
    short = folder / "short.wav"
    soundfile.write(str(short), 0.1 * sine(1000.0, 0.0, 0.22) / 2e-5, 48000, subtype="FLOAT")
    return path, short


def _bits(value):
    """The value with every float as its bytes, recursively, so that == compares bits."""
    if isinstance(value, np.ndarray):
        return (value.dtype.str, value.shape, value.tobytes())
    if isinstance(value, float):
        return struct.pack("<d", value)
    if dataclasses.is_dataclass(value):
        return tuple((f.name, _bits(getattr(value, f.name))) for f in dataclasses.fields(value))
    if isinstance(value, dict):
        return tuple((k, _bits(v)) for k, v in value.items())
    if isinstance(value, (list, tuple)):
        return tuple(_bits(v) for v in value)
    return value


def _table_bits(table):
    return [tuple(_bits(v) if isinstance(v, float) else v for v in row)
            for row in table.itertuples(index=False)]


@requires(*ALL_METRICS)
def test_a_long_file_is_split_into_tasks_that_give_the_bits_of_one_analysis(long_file, cluster):
    from distributed import Client, get_task_stream

    long_file, short_file = long_file
    options = dict(full_scale_db=100.0, percentiles=(50.0,), time_series=True, progress=False)
    with Client(cluster.scheduler_address) as client:
        with get_task_stream(client) as tasks:
            split, split_analyses = psyquant.batch([long_file, short_file], scheduler=client,
                                                   split_s=0.2, **options)
        whole, whole_analyses = psyquant.batch([long_file, short_file], scheduler=client,
                                               split_s=None, **options)
    parts = [t for t in tasks.data if str(t["key"]).startswith("psyquant-part-0-")]
    # One task per channel and metric group, served by both workers.
    assert len(parts) == 3 * 5
    assert len({t["worker"] for t in parts}) == 2
    assert list(split.columns) == list(whole.columns)
    assert _table_bits(split) == _table_bits(whole)
    assert list(split["channel"]) == [1, 2, 3, 1]
    # The levels' warnings come once per channel: the offset of channel 2, the silence of 3.
    assert "DC offset" in split.iloc[1]["warnings"] and "silent" in split.iloc[2]["warnings"]
    assert split.iloc[0]["warnings"] == ""
    assert split.iloc[3]["error"].count("signal too short") == 3
    assert split.iloc[3]["error"].index("tonality_aures") < split.iloc[3]["error"].index(
        "roughness_ecma")
    # The time series too, and both are the analysis of this process to the bit.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        local = psyquant.analyse_file(long_file, full_scale_db=100.0, percentiles=(50.0,),
                                      parallel=False)
    assert list(split_analyses) == [(str(long_file), c) for c in (1, 2, 3)] + [
        (str(short_file), 1)]
    for analysis in local.channels:
        key = (str(long_file), analysis.channel)
        assert _bits(split_analyses[key]) == _bits(analysis), analysis.channel
        assert _bits(whole_analyses[key]) == _bits(analysis), analysis.channel
        row = split.iloc[analysis.channel - 1]
        for column, value in analysis.summary().items():
            assert _bits(float(row[column])) == _bits(value) or \
                (math.isnan(row[column]) and math.isnan(value)), column


def test_only_files_at_least_split_s_long_are_split():
    plan = batch_parts.FilePlan("x.wav", channels=2, duration_s=30.0)
    assert len(batch_parts.file_parts(plan, 30.0)) == 2 * len(batch_parts.METRIC_GROUPS)
    assert len(batch_parts.file_parts(plan, 30.5)) == 1
    assert len(batch_parts.file_parts(plan, None)) == 1
    groups = [m for group in batch_parts.METRIC_GROUPS for m in group]
    assert sorted(groups) == sorted(psyquant.analysis.METRICS)
