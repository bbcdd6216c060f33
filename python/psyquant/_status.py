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


# Shortest signal of each framed family, in samples at 48 kHz.
MINIMUM_SAMPLES = {
    "loudness_stationary": 256, "loudness_time": 1, "roughness_dw": 9600,
    "tonality_aures": 12000, "tonality_ecma": 14592, "roughness_ecma": 15360,
}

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
    if status == Status.INPUT_TOO_SHORT and metric in MINIMUM_SAMPLES:
        needed = MINIMUM_SAMPLES[metric]
        text = f"{TITLES[metric]} needs at least {needed / 48000:.3f} s ({needed} samples at 48 kHz)"
        if samples is not None:
            text += f"; the sound lasts {samples / 48000:.3f} s"
        return text
    if status == Status.INVALID_ARGUMENT and metric == "loudness_stationary":
        return LOW_BAND_ABOVE_120_DB
    if status == Status.NUMERICAL and metric == "tonality_aures":
        return "a frame where " + LOW_BAND_ABOVE_120_DB
    return ""
