"""The library's status codes, and what a refusal means in a user's terms."""

from __future__ import annotations

import enum


class Status(enum.IntEnum):
    """Status codes of libpsyquant (pq_status); available as ``psyquant.status``."""

    OK = 0
    NULL_POINTER = 1
    INVALID_ARGUMENT = 2
    INVALID_SAMPLE_RATE = 3
    INVALID_SOUND_FIELD = 4
    NON_FINITE_INPUT = 5
    INPUT_TOO_SHORT = 6
    OUTPUT_TOO_SMALL = 7
    SIZE_OVERFLOW = 8
    NO_MEMORY = 9
    NUMERICAL = 10


# The library's number of each metric (PQ_METRIC_*), for its shortest signal.
METRIC_NUMBERS = {
    "loudness_stationary": 0, "loudness_time": 1, "roughness_dw": 2, "tonality_aures": 3,
    "tonality_ecma": 4, "roughness_ecma": 5,
}


def shortest_signal(metric: str) -> int:
    """Shortest signal in samples at 48 kHz that `metric` accepts (from the library)."""
    import ctypes

    from ._library import library

    samples = ctypes.c_size_t(0)
    status = library().function("pq_metric_shortest_signal")(METRIC_NUMBERS[metric],
                                                             ctypes.byref(samples))
    if status != Status.OK:
        raise ValueError(f"no shortest signal for {metric}")
    return samples.value

TITLES = {
    "loudness_stationary": "ISO 532-1 stationary loudness",
    "loudness_time": "ISO 532-1 time-varying loudness",
    "sharpness": "DIN 45692 sharpness",
    "roughness_dw": "Daniel-Weber roughness",
    "tonality_aures": "Aures tonality",
    "tonality_ecma": "ECMA-418-2 tonality",
    "roughness_ecma": "ECMA-418-2 roughness",
}

LOW_BAND_ABOVE_120_DB = ("a third-octave band from 25 Hz to 250 Hz lies above 120 dB SPL, "
                         "beyond the ISO 532-1 model")


def explanation(metric: str | None, status: int, samples: int | None = None) -> str:
    """Why the library refused, in the terms of the measurement ("" if nothing to add)."""
    if status == Status.INPUT_TOO_SHORT and metric in METRIC_NUMBERS:
        needed = shortest_signal(metric)
        text = f"{TITLES[metric]} needs at least {needed / 48000:.3f} s ({needed} samples at 48 kHz)"
        if samples is not None:
            text += f"; the sound lasts {samples / 48000:.3f} s"
        return text
    if status == Status.INVALID_ARGUMENT and metric == "loudness_stationary":
        return LOW_BAND_ABOVE_120_DB
    if status == Status.NUMERICAL and metric == "tonality_aures":
        return "a frame where " + LOW_BAND_ABOVE_120_DB
    return ""
