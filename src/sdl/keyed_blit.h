// Colour-keyed blits of 32-bit frames without an alpha channel (the scale cache's frames), with
// the bytes SDL's own blitters write for them: the key alone (BlitNtoNKey) and the key with a
// surface alpha (BlitNtoNSurfaceAlphaKey), both unchanged from SDL 2.26 to 2.32.
#pragma once

#include <SDL.h>

// Blits all of src with its top left at (x, y) onto dst, clipped as SDL_UpperBlit clips, when
// the pair is one of those two cases: src 4 bytes a pixel with no alpha mask and 8-bit channels,
// a colour key, no run-length encoding, a white colour modulation, either no blend and an
// alpha of 255 or the alpha blend with an alpha below 255; dst 4 bytes a pixel with the same
// red, green and blue masks, not locked, not run-length encoded, not the same pixels. False,
// having touched nothing, for any other pair: the caller blits it as it otherwise would.
bool keyed_blit(SDL_Surface* src, SDL_Surface* dst, int x, int y);
