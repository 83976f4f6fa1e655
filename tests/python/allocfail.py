"""Failed allocations on demand: the interpreter's through _testcapi's memory hooks, SDL's through
an allocator of our own installed with SDL_SetMemoryFunctions."""

import contextlib
import ctypes

import _testcapi

_SDL = ctypes.CDLL("libSDL2-2.0.so.0")  # the library pygame and the module already use
_MALLOC = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_size_t)
_CALLOC = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_size_t, ctypes.c_size_t)
_REALLOC = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t)
_FREE = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
_SDL.SDL_GetMemoryFunctions.argtypes = [ctypes.POINTER(f) for f in (_MALLOC, _CALLOC, _REALLOC,
                                                                     _FREE)]
_SDL.SDL_GetMemoryFunctions.restype = None
_SDL.SDL_SetMemoryFunctions.argtypes = [_MALLOC, _CALLOC, _REALLOC, _FREE]
_SDL.SDL_SetMemoryFunctions.restype = ctypes.c_int


@contextlib.contextmanager
def python_failure(start, stop):
    """The interpreter's allocations number start to stop - 1, counted from here, fail
    (stop 0: every one from start on)."""
    _testcapi.set_nomemory(start, stop)
    try:
        yield
    finally:
        _testcapi.remove_mem_hooks()


class _SdlAllocator:
    """Forwards to SDL's own functions; counts allocations and fails the one numbered `fail`."""

    def __init__(self):
        originals = [f() for f in (_MALLOC, _CALLOC, _REALLOC, _FREE)]
        _SDL.SDL_GetMemoryFunctions(*(ctypes.byref(f) for f in originals))
        self.malloc, self.calloc, self.realloc, self.free = originals
        self.count = 0
        self.fail = -1
        self.hooks = (_MALLOC(self._malloc), _CALLOC(self._calloc), _REALLOC(self._realloc),
                      self.free)

    def _next_fails(self):
        self.count += 1
        return self.count - 1 == self.fail

    def _malloc(self, size):
        return None if self._next_fails() else self.malloc(size)

    def _calloc(self, count, size):
        return None if self._next_fails() else self.calloc(count, size)

    def _realloc(self, pointer, size):
        return None if self._next_fails() else self.realloc(pointer, size)


@contextlib.contextmanager
def sdl_allocations(fail=-1):
    """SDL's allocations are counted from here; the one numbered `fail` fails (-1: none).
    Yields the allocator: its `count` is how many were asked for."""
    allocator = _SdlAllocator()
    allocator.fail = fail
    assert _SDL.SDL_SetMemoryFunctions(*allocator.hooks) == 0
    try:
        yield allocator
    finally:
        _SDL.SDL_SetMemoryFunctions(allocator.malloc, allocator.calloc, allocator.realloc,
                                    allocator.free)
