"""The facts the package shares with the command-line analyser about reading
a recording (calibration limits, the resampler recipe), read from their one
home, measurement_facts.json beside this module; the command's build
generates its constants from the same file."""

import json
import pathlib

_FACTS = json.loads(pathlib.Path(__file__).with_name("measurement_facts.json").read_text())


def fact(name: str):
    """The value of one fact of measurement_facts.json."""
    return _FACTS[name]
