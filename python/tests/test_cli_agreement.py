"""The command-line analyser and the package give one answer for one file.

Both read the file, calibrate it and convert it to 48 kHz with libsoxr at
the same quality, and both take the same single values of the same frames:
their numbers must agree to the last bit (the JSON carries round-trip
digits).
"""

import json
import os
import subprocess

import numpy as np
import pytest
import soundfile

import psyquant


def _cli():
    program = os.environ.get("PSYQUANT_CLI")
    if not program:
        pytest.fail("PSYQUANT_CLI is not set (CTest sets it when the command is built)")
    return program


@pytest.fixture(scope="module")
def cd_file(tmp_path_factory):
    """0.6 s of a 70 Hz modulated 1 kHz tone with noise at 44.1 kHz, 16 bit."""
    rate = 44100
    t = np.arange(int(0.6 * rate)) / rate
    noise = np.random.default_rng(8).standard_normal(t.size)
    signal = 0.25 * np.sin(2 * np.pi * 1000 * t) * (1 + 0.8 * np.sin(2 * np.pi * 70 * t)) / 1.8
    path = tmp_path_factory.mktemp("cli") / "cd.wav"
    soundfile.write(str(path), signal + 0.01 * noise, rate, subtype="PCM_16")
    return path


# The single values of each section of the analyser's JSON, by key, beside
# the name of the same value in the package's summary().
SAME_VALUES = {
    "loudness": {"stationary_sone": "loudness_sone", "stationary_phon": "loudness_level_phon",
                 "n5_sone": "n5_sone", "n10_sone": "n10_sone", "max_sone": "n_max_sone"},
    "sharpness": {"stationary_acum": "sharpness_acum",
                  "time_varying_mean_acum": "sharpness_mean_acum"},
    "roughness-dw": {"mean_asper": "roughness_dw_mean_asper",
                     "max_asper": "roughness_dw_max_asper"},
    "tonality-aures": {"mean_tu": "tonality_aures_mean_tu", "max_tu": "tonality_aures_max_tu"},
    "tonality-ecma": {"representative_tu": "tonality_ecma_tu"},
    "roughness-ecma": {"representative_asper": "roughness_ecma_asper"},
}


@pytest.fixture(scope="module")
def cli_channel(cd_file):
    """The first channel of the analyser's JSON for the file."""
    run = subprocess.run([_cli(), str(cd_file), "--full-scale-db", "100", "--json", "-q"],
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    return json.loads(run.stdout)["sounds"][0]["channels"][0]


@pytest.fixture(scope="module")
def package_summary(cd_file):
    """The single values of the package's analysis of the file's first channel."""
    return psyquant.analyse_file(cd_file, full_scale_db=100.0).channels[0].summary()


def test_both_convert_the_44_1_khz_file_to_the_same_length(cli_channel):
    assert cli_channel["samples_48k"] == round(0.6 * 44100) * 48000 // 44100


@pytest.mark.parametrize("section", SAME_VALUES)
def test_a_44_1_khz_file_gives_the_same_numbers_bit_for_bit(cli_channel, package_summary,
                                                             section):
    from_cli = cli_channel["metrics"][section]
    for key, column in SAME_VALUES[section].items():
        assert from_cli[key] == package_summary[column], (key, column)


@pytest.fixture(scope="module")
def survey_table(cd_file, tmp_path_factory):
    """The analyser's summary CSV of the file and of a file that cannot be read."""
    directory = tmp_path_factory.mktemp("survey")
    missing = directory / "missing.wav"
    table = directory / "survey.csv"
    run = subprocess.run([_cli(), str(cd_file), str(missing), "--full-scale-db", "100",
                          "--percentiles", "5,10,50", "--summary-csv", str(table), "-q"],
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 1, run.stderr  # the missing file fails, the other is analysed
    return table, str(cd_file), str(missing)


def test_the_survey_table_has_the_columns_of_the_batch_table_each_once(survey_table):
    import csv

    from psyquant.analysis import SUMMARY_COLUMNS, percentile_columns
    from psyquant.dask_batch import BASE_COLUMNS

    table, _, _ = survey_table
    with open(table, newline="") as file:
        header = next(csv.reader(file))
    assert len(header) == len(set(header)), header
    assert header == list(BASE_COLUMNS) + list(dict(SUMMARY_COLUMNS,
                                                    **percentile_columns([5, 10, 50])))


def test_the_survey_table_holds_the_packages_numbers_and_a_row_per_unreadable_file(
        survey_table, cd_file):
    import csv

    table, readable, missing = survey_table
    with open(table, newline="") as file:
        rows = list(csv.DictReader(file))
    assert [row["path"] for row in rows] == [readable, missing]
    analysed, failed = rows
    assert analysed["channel"] == "1" and analysed["error"] == ""
    assert failed["channel"] == "" and "cannot read" in failed["error"]
    expected = psyquant.analyse_file(cd_file, full_scale_db=100.0,
                                     percentiles=[5, 10, 50]).channels[0]
    for column, value in expected.summary().items():
        assert float(analysed[column] or "nan") == value or (
            np.isnan(value) and analysed[column] == ""), column
    assert float(analysed["duration_s"]) == expected.duration


def test_pandas_reads_the_survey_table_back_unchanged(survey_table):
    pandas = pytest.importorskip("pandas")
    table, readable, missing = survey_table
    frame = pandas.read_csv(table, float_precision="round_trip", keep_default_na=False,
                            na_values=[""])
    assert list(frame["path"]) == [readable, missing]
    assert frame.columns.is_unique
    assert frame["n5_sone"].iloc[0] > frame["n10_sone"].iloc[0] > frame["n50_sone"].iloc[0]
    assert frame["error"].isna().iloc[0] and "cannot read" in frame["error"].iloc[1]
