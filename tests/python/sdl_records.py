"""SDL's own records of pygame Surfaces, for tests that hand natives an SDL_Surface* or read what
SDL holds (pygame's buffer of a subsurface reaches past its parent's pixels)."""

import ctypes

SDL = ctypes.CDLL("libSDL2-2.0.so.0")
SDL.SDL_FreeSurface.argtypes = [ctypes.c_void_p]


class PixelFormat(ctypes.Structure):
    _fields_ = [("format", ctypes.c_uint32), ("palette", ctypes.c_void_p),
                ("BitsPerPixel", ctypes.c_uint8), ("BytesPerPixel", ctypes.c_uint8),
                ("padding", ctypes.c_uint8 * 2), ("Rmask", ctypes.c_uint32),
                ("Gmask", ctypes.c_uint32), ("Bmask", ctypes.c_uint32), ("Amask", ctypes.c_uint32)]


class SDLSurface(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_uint32), ("format", ctypes.POINTER(PixelFormat)),
                ("w", ctypes.c_int), ("h", ctypes.c_int), ("pitch", ctypes.c_int),
                ("pixels", ctypes.c_void_p)]


def sdl_surface(surface):
    """The SDL_Surface* inside a pygame Surface: the record holds it right after the object
    header."""
    return ctypes.c_void_p.from_address(id(surface) + object.__basicsize__).value
