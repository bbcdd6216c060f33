"""The ctypes prototypes of the package against the declarations of psyquant.h.

Every function the header declares has a prototype, and each prototype has
the header's result type and, argument by argument, its argument types. A
pointer to data may be declared to ctypes as an untyped c_void_p (the
package passes numpy buffers that way); any other difference fails.
"""

import ctypes
import pathlib
import re

import pytest

from psyquant import _library

HEADER = pathlib.Path(__file__).resolve().parents[2] / "include" / "psyquant.h"

_SCALARS = {
    "int": ctypes.c_int, "pq_status": ctypes.c_int, "pq_metric": ctypes.c_int,
    "pq_sound_field": ctypes.c_int, "size_t": ctypes.c_size_t, "double": ctypes.c_double,
}
_STRUCTS = {
    "pq_stream_settings": _library.StreamSettings,
    "pq_sound_levels": _library.SoundLevels,
}


def declarations():
    """name -> (result C type, [argument C types]) of every PQ_API function."""
    text = re.sub(r"/\*.*?\*/", " ", HEADER.read_text(), flags=re.S)
    found = {}
    for result, name, arguments in re.findall(
            r"PQ_API\s+([\w\s\*]+?)\s*\b(pq_\w+)\s*\(([^)]*)\)\s*;", text):
        arguments = " ".join(arguments.split())
        types = [] if arguments == "void" else [
            re.sub(r"\s*\b\w+$", "", a.strip()) for a in arguments.split(",")]
        found[name] = (" ".join(result.split()), types)
    return found


def accepted(c_type):
    """The ctypes types that may stand for the C type `c_type`."""
    bare = c_type.replace("const ", "").replace("struct ", "").strip()
    stars = bare.count("*")
    base = bare.replace("*", "").strip()
    if stars == 0:
        return {_SCALARS[base]}
    if base == "char" and stars == 1:
        return {ctypes.c_char_p}
    if base.endswith("_analyser"):  # an opaque handle, or the address of one
        return {ctypes.c_void_p} if stars == 1 else {ctypes.POINTER(ctypes.c_void_p)}
    pointee = _STRUCTS.get(base) or _SCALARS[base]
    return {ctypes.POINTER(pointee), ctypes.c_void_p}


DECLARED = declarations()


def test_the_header_is_read_and_every_function_has_a_prototype():
    assert len(DECLARED) > 50
    assert sorted(set(DECLARED) - set(_library._PROTOTYPES)) == []
    assert sorted(set(_library._PROTOTYPES) - set(DECLARED)) == []


@pytest.mark.parametrize("name", sorted(DECLARED))
def test_each_prototype_matches_its_declaration(name):
    result, arguments = DECLARED[name]
    restype, argtypes = _library._PROTOTYPES[name]
    if result.replace("const ", "").strip() == "double *":
        assert restype is ctypes.POINTER(ctypes.c_double)
    else:
        assert restype in accepted(result), (name, "result", result)
    assert len(argtypes) == len(arguments), (name, arguments)
    for position, (declared, given) in enumerate(zip(arguments, argtypes)):
        assert given in accepted(declared), (name, position, declared, given)
