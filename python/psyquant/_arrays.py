"""Conversion of the caller's arrays and arguments for the C library.

Inputs are converted to native-endian, C-contiguous float64 arrays. An
array that already is one is passed as it is (the library only reads it);
anything else is copied. The caller's array is never written.
"""

import ctypes
import numbers

import numpy as np

SAMPLE_RATE_HZ = 48000

FREE_FIELD = 0
DIFFUSE_FIELD = 1
_SOUND_FIELD_NAMES = {"free": FREE_FIELD, "diffuse": DIFFUSE_FIELD}

_double_p = ctypes.POINTER(ctypes.c_double)


def as_double_vector(values, what, length=None):
    """`values` as a 1-D float64 C-contiguous array; TypeError/ValueError if unusable.

    Real integer and floating types are converted; complex, boolean, text and
    object arrays are refused, as are arrays of more than one dimension.
    """
    if isinstance(values, np.ma.MaskedArray) and np.ma.is_masked(values):
        raise ValueError(f"{what} has masked elements; fill or remove them first")
    array = np.asarray(values)
    kind = array.dtype.kind
    if kind == "c":
        raise TypeError(f"{what} must be real, got complex dtype {array.dtype}")
    if kind not in "fiu":
        raise TypeError(f"{what} must be a real numeric array, got dtype {array.dtype}")
    if array.ndim != 1:
        hint = ""
        if array.ndim == 2:
            hint = "; pass one channel at a time, e.g. signal[:, 0] or recording.signals[0]"
        raise ValueError(
            f"{what} must be one-dimensional, got shape {array.shape}{hint}")
    if length is not None and array.shape[0] != length:
        raise ValueError(f"{what} must have {length} elements, got {array.shape[0]}")
    return np.ascontiguousarray(array, dtype=np.float64)


def as_signal(signal):
    """A mono signal in pascals as a float64 vector ready for the library."""
    return as_double_vector(signal, "signal (sound pressure in Pa)")


def as_sound_field(sound_field):
    """The C value of a sound field given as "free", "diffuse", 0 or 1.

    Other integers are passed through unchanged, so that the library refuses
    them with its own status (invalid sound field).
    """
    if isinstance(sound_field, str):
        try:
            return _SOUND_FIELD_NAMES[sound_field.strip().lower()]
        except KeyError:
            raise ValueError(
                f"sound field must be 'free' or 'diffuse', got {sound_field!r}") from None
    if isinstance(sound_field, numbers.Integral) and not isinstance(sound_field, bool):
        return int(sound_field)
    raise TypeError(
        f"sound field must be 'free', 'diffuse', psyquant.FREE_FIELD or "
        f"psyquant.DIFFUSE_FIELD, got {sound_field!r}")


def sound_field_name(value):
    """'free' or 'diffuse' for the C value."""
    return {FREE_FIELD: "free", DIFFUSE_FIELD: "diffuse"}.get(value, str(value))


def as_sample_rate(sample_rate):
    if isinstance(sample_rate, bool) or not isinstance(sample_rate, numbers.Real):
        raise TypeError(f"sample rate must be a number in Hz, got {sample_rate!r}")
    if sample_rate != int(sample_rate):
        raise ValueError(f"sample rate must be a whole number of Hz, got {sample_rate!r}")
    return int(sample_rate)


def pointer(array):
    """A `double *` to the data of a float64 array."""
    return array.ctypes.data_as(_double_p)


def compact_repr(value) -> str:
    """A dataclass's repr with each array as its shape, not its numbers."""
    import dataclasses

    parts = []
    for field in dataclasses.fields(value):
        item = getattr(value, field.name)
        if isinstance(item, np.ndarray):
            text = f"array(shape={item.shape})"
        elif isinstance(item, (list, tuple)) and len(item) > 4:
            text = f"[{len(item)} items]"
        else:
            text = repr(item)
        parts.append(f"{field.name}={text}")
    return f"{type(value).__name__}({', '.join(parts)})"
