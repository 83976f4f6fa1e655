"""The particle records as ctypes structures, read through the handles' capsules."""

import ctypes

LIBC = ctypes.CDLL(None)
LIBC.drand48.restype = ctypes.c_double
LIBC.srand48.argtypes = [ctypes.c_long]

_get_pointer = ctypes.pythonapi.PyCapsule_GetPointer
_get_pointer.argtypes = [ctypes.py_object, ctypes.c_char_p]
_get_pointer.restype = ctypes.c_void_p

f, i, o = ctypes.c_float, ctypes.c_int32, ctypes.c_void_p


class CParticleType(ctypes.Structure):
    _fields_ = [("shape", o), ("blend", i), ("animated", i), ("stretch", i),
                ("size_min", f), ("size_max", f), ("size_range", f), ("size_incr", f),
                ("size_wiggle", f), ("xscale", f), ("yscale", f),
                ("color1", i), ("color2", i), ("color3", i),
                ("alpha1", f), ("alpha2", f), ("alpha3", f),
                ("speed_min", f), ("speed_max", f), ("speed_range", f), ("speed_incr", f),
                ("speed_wiggle", f), ("dir_min", f), ("dir_max", f), ("dir_range", f),
                ("dir_incr", f), ("dir_wiggle", f), ("life_min", i), ("life_max", i),
                ("life_range", i), ("gravity_amount", f), ("gravity_dir", f),
                ("orient_min", f), ("orient_max", f), ("orient_incr", f),
                ("orient_wiggle", f), ("orient_relative", f), ("cache", o)]

    def object(self, field):
        """The object a field points to (None for an empty field), borrowed."""
        address = getattr(self, field)
        return ctypes.cast(address, ctypes.py_object).value if address else None


class CParticle(ctypes.Structure):
    _fields_ = [("x", f), ("y", f), ("direction", f), ("speed", f), ("hspeed", f),
                ("vspeed", f), ("beancounter", o), ("ptype", o), ("size", f), ("ttl", i),
                ("color1", i), ("color2", i), ("color3", i), ("life", f),
                ("orientation", f)]

    object = CParticleType.object


def type_record(handle):
    return CParticleType.from_address(_get_pointer(handle, b"pelakite.CParticleType"))


def particle_record(handle):
    return CParticle.from_address(_get_pointer(handle, b"pelakite.CParticle"))


def f32(value):
    """A Python float rounded to single precision, as a float field stores it."""
    return ctypes.c_float(value).value
