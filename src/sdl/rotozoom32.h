// Rotation and zoom of 32-bit surfaces by the project's own kernels, with the sizes, bytes and
// format that SDL2_gfx gives them.
#pragma once

#include <SDL.h>

#include "kernels/rotozoom.h"

// True for a source the kernels take: 32 bits in 4 bytes, a pixel format SDL names.
bool rotozoom32_takes(const SDL_Surface* source);

// A new surface of the source's format holding the plan's result (turns never smoothed), or
// null with SDL's error set.
SDL_Surface* rotozoom32(SDL_Surface* source, const pixels::RotozoomPlan& plan, bool smooth);
