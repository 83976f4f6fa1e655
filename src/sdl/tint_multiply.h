// The multiply tint of pygame's Surface.fill(colour, special_flags=BLEND_RGB_MULT) on 32-bit
// surfaces without an alpha channel, with pygame's bytes: each of red, green and blue becomes
// 0 where it or the tint's is 0, else their product shifted down by 8 bits, rounded down
// (pygame 2.1) or up (pygame 2.6, which adds 255 first); the spare byte becomes 0.
#pragma once

#include <SDL.h>

enum class MultiplyRounding { kDown, kUp };

// Tints all of `s` (its clip rectangle aside, as pygame's fill without a rectangle does) when it
// has 4 bytes a pixel, no alpha mask, 8-bit channels, no run-length encoding and is not locked;
// false, having touched nothing, for any other surface.
bool tint_multiply(SDL_Surface* s, Uint8 r, Uint8 g, Uint8 b, MultiplyRounding rounding);
