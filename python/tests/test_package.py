"""The package as a user installs it: a wheel built offline that carries its
own libpsyquant, installed into a fresh venv that sees Debian's packages."""

import os
import pathlib
import shutil
import subprocess
import sys

import numpy as np
import pytest

import psyquant

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROBE = ("import json, numpy, psyquant, psyquant._library as lib\n"
         "t = numpy.arange(24000) / 48000.0\n"
         "x = 0.02 * numpy.sqrt(2) * numpy.sin(2 * numpy.pi * 1000 * t)\n"
         "n = psyquant.loudness_stationary(x).loudness\n"
         "print(json.dumps({'library': lib.library_path(), 'sone': n.hex()}))\n")


def _run(command, **options):
    run = subprocess.run(command, capture_output=True, text=True, timeout=900, **options)
    assert run.returncode == 0, f"{command}\n{run.stdout}\n{run.stderr}"
    return run.stdout


@pytest.fixture(scope="module")
def venv_python(tmp_path_factory):
    for tool in ("cmake",):
        if shutil.which(tool) is None:
            pytest.skip(f"{tool} is not installed")
    scratch = tmp_path_factory.mktemp("package")
    source = scratch / "source"
    shutil.copytree(ROOT, source, ignore=shutil.ignore_patterns(".git", "build*", "__pycache__"))
    environment = {k: v for k, v in os.environ.items()
                   if k not in ("PSYQUANT_LIBRARY", "PYTHONPATH")}
    environment["PSYQUANT_BUILD_JOBS"] = "2"
    _run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
          "--no-index", "-w", str(scratch / "wheels"), str(source)], env=environment)
    wheels = list((scratch / "wheels").glob("psyquant-*.whl"))
    assert len(wheels) == 1, wheels
    venv = scratch / "venv"
    _run([sys.executable, "-m", "venv", "--system-site-packages", str(venv)])
    python = venv / "bin" / "python"
    _run([str(python), "-m", "pip", "install", "--no-deps", "--no-index", str(wheels[0])],
         env=environment)
    return python, venv, environment


def _probe(python, environment, cwd):
    import json

    return json.loads(_run([str(python), "-c", PROBE], env=environment, cwd=cwd))


def test_the_installed_wheel_loads_the_library_it_carries(venv_python, tmp_path):
    python, venv, environment = venv_python
    found = _probe(python, environment, tmp_path)
    assert pathlib.Path(found["library"]).resolve().is_relative_to(venv.resolve()), found
    # The same library source and flags: the same bits as the build's copy.
    t = np.arange(24000) / 48000.0
    here = psyquant.loudness_stationary(0.02 * np.sqrt(2) * np.sin(2 * np.pi * 1000 * t))
    assert float.fromhex(found["sone"]) == here.loudness


def test_psyquant_library_still_overrides_the_carried_copy(venv_python, tmp_path):
    python, _, environment = venv_python
    chosen = psyquant._library.library_path()
    found = _probe(python, dict(environment, PSYQUANT_LIBRARY=chosen), tmp_path)
    assert found["library"] == chosen
