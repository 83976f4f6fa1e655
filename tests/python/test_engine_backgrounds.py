"""The engine's view backgrounds (tav6.Room_DrawBackgrounds): the room's colour fills only what
the rendered background leaves uncovered, and the pixels are those of a fill and then the blit."""

import pygame
import pytest

import tav6
import tavapi

ROOM = (300, 200)


class CountedSurface(pygame.Surface):
    """A surface that counts its fills."""

    fills = 0

    def fill(self, *args, **kwargs):
        self.fills += 1
        return super().fill(*args, **kwargs)


@pytest.fixture
def room(pk, screen, monkeypatch):
    monkeypatch.setattr(tavapi, "screen", screen)
    image = pygame.Surface((50, 40))
    image.fill((30, 140, 60))
    image.fill((200, 200, 40), (0, 0, 25, 20))
    background = pk.BackgroundData()  # not entered in the game's list: tiles index that
    background.surf = image.convert()
    made = tav6.new_room("rm_fill_test", *ROOM, bgcolor=screen.map_rgb((90, 10, 120)))
    tav6.add_background(made, 0, background)
    made.view_enabled = 1
    yield made
    tav6.game.rooms.remove(made)
    screen.set_clip(None)  # the view's port clip, which the engine leaves on the display


def expected(room, size, xview, yview, scale=1.0):
    """A fill of the room's colour and then the blit of the rendered background."""
    out = pygame.Surface(size, 0, tavapi.screen)
    out.fill(room.bgcolor if room.draw_bgcolor else 0)
    source = room.cached_bg.surface
    if scale != 1.0:
        source = room.cached_bg.at_scale(scale, scale)
        xview, yview = xview * scale, yview * scale
    out.blit(source, (0, 0), (int(xview), int(yview)) + size)
    return out


@pytest.mark.parametrize("size, view, scale, fills", [
    ((120, 90), (10, 20), 1.0, 0),        # inside the room: the blit covers it all
    ((120, 90), (180, 110), 1.0, 0),      # touching the room's far corner
    ((120, 90), (181, 0), 1.0, 1),        # a column past the room's right edge
    ((120, 90), (-5, 0), 1.0, 1),         # before the room's left edge
    ((120, 90), (0, 150), 1.0, 1),        # past its bottom
    ((400, 300), (0, 0), 1.0, 1),         # a view larger than the room
    ((120, 90), (20, 30), 2.0, 0),        # scaled, inside the scaled room
    ((120, 90), (250, 30), 2.0, 1),       # scaled, past it
])
def test_room_colour_fills_only_what_the_background_leaves(room, monkeypatch, size, view, scale,
                                                           fills):
    monkeypatch.setattr(tav6, "view_xscale", scale)
    monkeypatch.setattr(tav6, "view_yscale", scale)
    port = CountedSurface(size, 0, tavapi.screen)
    tav6.Room_DrawBackgrounds(room, port, *view)
    assert port.fills == fills
    want = expected(room, size, *view, scale)
    assert pygame.image.tostring(port, "RGBX") == pygame.image.tostring(want, "RGBX")


@pytest.mark.parametrize("how", ["alpha", "colorkey", "per-pixel alpha"])
def test_a_background_that_lets_the_fill_show_keeps_it(room, how):
    tav6.Room_RenderBackground(room)
    source = room.cached_bg.surface
    if how == "alpha":
        source.set_alpha(128)
    elif how == "colorkey":
        source.set_colorkey(source.get_at((30, 30)))
    else:
        room.cached_bg.surface = source = source.convert_alpha()
        source.fill((0, 0, 0, 0), (0, 0, 40, 40))
    port = CountedSurface((120, 90), 0, tavapi.screen)
    tav6.Room_DrawBackgrounds(room, port, 0, 0)
    assert port.fills == 1
    want = expected(room, (120, 90), 0, 0)
    assert pygame.image.tostring(port, "RGBX") == pygame.image.tostring(want, "RGBX")
