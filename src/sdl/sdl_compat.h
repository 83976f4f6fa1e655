// The module's SDL 1.2 vocabulary on SDL 2: the only place where the two differ. The rest of
// the code calls these under their 1.2 names and reads as the drawing rules are written.
#pragma once

#include <SDL.h>

#include <cstdint>

namespace sdl12 {

inline constexpr uint32_t SRCCOLORKEY = 0x1000;
inline constexpr uint32_t SRCALPHA = 0x10000;

// The channel masks of SDL_CreateRGBSurface, red to alpha (alpha 0: none).
struct Masks {
  uint32_t r, g, b, a;
};

// SDL_CreateRGBSurface: SDL 2 ignores the flags; a surface with an alpha mask blends by
// default and one without blits opaque, as 1.2 did.
SDL_Surface* CreateRGBSurface(uint32_t flags, int w, int h, int depth, const Masks& masks);

// SDL_DisplayFormatAlpha: the display's 32-bit format with per-pixel alpha (ABGR8888 when
// `display`, the registered screen, is 32-bit with red in the low byte, else ARGB8888). Null,
// with SDL's error set, when no screen is registered (display null) or the conversion fails.
SDL_Surface* DisplayFormatAlpha(SDL_Surface* surface, const SDL_Surface* display);

// SDL_ConvertSurface(surface, format, flags): with SRCALPHA, the result blends as 1.2 left it.
SDL_Surface* ConvertSurface(SDL_Surface* surface, const SDL_PixelFormat* format, uint32_t flags);

// SDL_SetAlpha(surface, SRCALPHA, alpha): per-pixel-alpha surfaces only switch blending on
// (1.2 ignored their per-surface alpha); others get the alpha modulation as well.
int SetAlpha(SDL_Surface* surface, uint32_t flags, uint8_t alpha);

// flags & SDL_SRCCOLORKEY, format->colorkey, SDL_SetColorKey(surface, SDL_SRCCOLORKEY, key).
bool HasColorKey(SDL_Surface* surface);
uint32_t ColorKey(SDL_Surface* surface);
int SetColorKey(SDL_Surface* surface, uint32_t flags, uint32_t key);

// SDL_InitSubSystem: 1.2 did nothing for a subsystem already up. SDL 2 counts the calls in a
// byte, and the 256th call restarts video, destroying the display under the registered screen.
int InitSubSystem(uint32_t flags);

}  // namespace sdl12
