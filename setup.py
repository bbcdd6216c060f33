"""Builds libpsyquant with CMake and puts it inside the psyquant package.

`pip install --no-build-isolation .` (or `pip wheel`) runs this through
setuptools: the library is configured with only its own targets, built in
setuptools' build directory, and its shared object is copied into the
package as psyquant/libpsyquant.so.1, which `import psyquant` loads before
any other copy (PSYQUANT_LIBRARY still overrides it). The wheel is
therefore tied to the platform it was built on. Set PSYQUANT_CMAKE_ARGS to
pass more options to CMake, PSYQUANT_BUILD_JOBS for the build's jobs.
"""

import os
import pathlib
import shlex
import shutil
import subprocess

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

ROOT = pathlib.Path(__file__).resolve().parent
PACKAGED_NAME = "libpsyquant.so.1"


class BuildWithLibrary(build_py):
    """The Python files, then the library built by CMake beside them."""

    def run(self):
        super().run()
        build_dir = pathlib.Path(self.get_finalized_command("build").build_temp) / "libpsyquant"
        configure = ["cmake", "-S", str(ROOT), "-B", str(build_dir), "-DCMAKE_BUILD_TYPE=Release",
                     "-DPSYQUANT_BUILD_TESTS=OFF", "-DPSYQUANT_BUILD_TOOLS=OFF",
                     "-DPSYQUANT_BUILD_EXAMPLES=OFF", "-DPSYQUANT_BUILD_BENCHMARKS=OFF"]
        configure += shlex.split(os.environ.get("PSYQUANT_CMAKE_ARGS", ""))
        subprocess.run(configure, check=True)
        jobs = os.environ.get("PSYQUANT_BUILD_JOBS", str(min(4, os.cpu_count() or 1)))
        subprocess.run(["cmake", "--build", str(build_dir), "--target", "psyquant",
                        "--parallel", jobs], check=True)
        built = sorted(build_dir.glob("src/libpsyquant.so.*.*"))
        if not built:
            raise RuntimeError(f"CMake built no libpsyquant.so under {build_dir}/src")
        target = pathlib.Path(self.build_lib) / "psyquant" / PACKAGED_NAME
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[-1], target)


class PlatformDistribution(Distribution):
    """A distribution that holds a compiled library: its wheel is not pure."""

    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=PlatformDistribution)
