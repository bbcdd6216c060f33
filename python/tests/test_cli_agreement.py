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


def test_a_44_1_khz_file_gives_the_same_numbers_bit_for_bit(cd_file):
    run = subprocess.run([_cli(), str(cd_file), "--full-scale-db", "100", "--json", "-q"],
                         capture_output=True, text=True, timeout=300)
    assert run.returncode == 0, run.stderr
    channel = json.loads(run.stdout)["sounds"][0]["channels"][0]
    cli = channel["metrics"]
    analysis = psyquant.analyse_file(cd_file, full_scale_db=100.0).channels[0]
    assert channel["samples_48k"] == round(0.6 * 44100) * 48000 // 44100
    pairs = [
        (cli["loudness"]["stationary_sone"], analysis.loudness.loudness),
        (cli["loudness"]["stationary_phon"], analysis.loudness.loudness_level),
        (cli["loudness"]["n5_sone"], analysis.loudness_time.n5),
        (cli["loudness"]["n10_sone"], analysis.loudness_time.n10),
        (cli["loudness"]["max_sone"], analysis.loudness_time.n_max),
        (cli["sharpness"]["stationary_acum"], analysis.sharpness.stationary),
        (cli["sharpness"]["time_varying_mean_acum"], analysis.sharpness.mean),
        (cli["roughness-dw"]["mean_asper"], analysis.roughness_dw.mean),
        (cli["roughness-dw"]["max_asper"], analysis.roughness_dw.max),
        (cli["tonality-aures"]["mean_tu"], analysis.tonality_aures.mean),
        (cli["tonality-aures"]["max_tu"], analysis.tonality_aures.max),
        (cli["tonality-ecma"]["representative_tu"], analysis.tonality_ecma.representative),
        (cli["roughness-ecma"]["representative_asper"], analysis.roughness_ecma.representative),
    ]
    for index, (from_cli, from_python) in enumerate(pairs):
        assert from_cli == from_python, (index, from_cli, from_python)
