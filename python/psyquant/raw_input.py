"""Headerless recordings: little-endian samples whose encoding, rate and channels are given.

The encodings are those of the command-line analyser's ``--format``: s16, s24
and s32 integer codes, read as fractions of full scale (a code over
2**(bits - 1), as libsndfile scales them), and f32 and f64 floating point.
A file that starts with the header of a sound file (RIFF, RF64, BW64, FORM)
is read as asked, header bytes and all, with a warning; so are the last
bytes of a file that do not make up a whole frame, which are left out.
"""

from __future__ import annotations

import dataclasses
import os
from typing import Any, Dict, List

# Encoding -> (libsndfile subtype, bytes per sample).
ENCODINGS = {"s16": ("PCM_16", 2), "s24": ("PCM_24", 3), "s32": ("PCM_32", 4),
             "f32": ("FLOAT", 4), "f64": ("DOUBLE", 8)}
SOUND_FILE_HEADERS = (b"RIFF", b"RF64", b"BW64", b"FORM")


@dataclasses.dataclass(frozen=True)
class RawFormat:
    """How to read a headerless recording.

    Attributes
    ----------
    encoding : str
        "s16", "s24", "s32", "f32" or "f64", little-endian.
    rate : int
        Sample rate, Hz.
    channels : int
        Interleaved channels.
    """

    encoding: str
    rate: int
    channels: int

    def __post_init__(self) -> None:
        if self.encoding not in ENCODINGS:
            raise ValueError(f"raw encoding {self.encoding!r} is not one of "
                             f"{', '.join(ENCODINGS)}")
        for name in ("rate", "channels"):
            value = getattr(self, name)
            if isinstance(value, bool) or not isinstance(value, int) or value < 1:
                raise ValueError(f"raw {name} must be a whole number of at least 1, "
                                 f"got {value!r}")

    @property
    def frame_bytes(self) -> int:
        return ENCODINGS[self.encoding][1] * self.channels

    def sound_file_options(self) -> Dict[str, Any]:
        """The keyword arguments of soundfile.SoundFile that read these samples."""
        return {"format": "RAW", "subtype": ENCODINGS[self.encoding][0], "endian": "LITTLE",
                "samplerate": self.rate, "channels": self.channels}


def raw_warnings(path: str, raw: RawFormat) -> List[str]:
    """What cannot be trusted about reading `path` as `raw`: a sound file's header at its
    start, and bytes past its last whole frame."""
    texts = []
    with open(path, "rb") as stream:
        head = stream.read(4)
    if head in SOUND_FILE_HEADERS:
        texts.append(f"the raw input starts with a {head.decode('ascii')} header: it looks "
                     "like a sound file, and its header bytes are analysed as samples "
                     "(leave out raw= to read it by its header)")
    leftover = os.path.getsize(path) % raw.frame_bytes
    if leftover:
        texts.append(f"the raw input ends mid-sample: its last {leftover} "
                     f"{'byte is' if leftover == 1 else 'bytes are'} less than one frame "
                     f"({raw.channels} "
                     f"{'channel' if raw.channels == 1 else 'channels'} of "
                     f"{ENCODINGS[raw.encoding][1]} bytes) and "
                     f"{'is' if leftover == 1 else 'are'} not analysed")
    return texts
