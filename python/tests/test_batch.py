"""Many files on a Dask LocalCluster with two worker processes."""

import numpy as np
import pytest
import soundfile

import psyquant
from psyquant import dask_batch as batch_module
from conftest import am_tone, requires, sine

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
    """Run as a user runs it: a fresh interpreter, Dask's default logging, the progress bar."""
    import os
    import subprocess
    import sys

    script = tmp_path / "survey.py"
    script.write_text(
        "import psyquant\n"
        f"table = psyquant.batch([{str(sound_files[0])!r}, {str(sound_files[2])!r}], "
        "n_workers=2, full_scale_db=100.0, progress=True)\n"
        "print('rows', len(table), 'errors', int((table['error'] != '').sum()))\n")
    run = subprocess.run([sys.executable, str(script)], capture_output=True, text=True,
                         timeout=300, env=dict(os.environ), cwd=tmp_path)
    assert run.returncode == 0, run.stderr
    assert "rows 3 errors 0" in run.stdout
    assert "Completed" in run.stdout
    log = run.stdout + run.stderr
    assert "ERROR" not in log and "Traceback" not in log, log


@pytest.mark.parametrize("threads, n_workers, plan", [
    (6, None, (6, 0)),    # six workers of one thread each: six cores, not six per analyser
    (6, 2, (2, 2)),       # two workers, each analyser with two helpers: six cores
    (1, None, (1, 0)),
    (3, 4, (4, 0)),       # more workers than cores asked for: no helpers
])
def test_threads_is_one_total_for_the_call(threads, n_workers, plan):
    assert batch_module._thread_plan(threads, n_workers) == plan
