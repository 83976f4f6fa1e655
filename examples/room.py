"""A room with tiles, two views and instances that draw themselves.

The room (1280 x 960) is larger than the screen (480 x 320). View 0 fills the screen and
follows the player; view 1 shows the whole room, scaled down into a port at the top right.
The ground is a tiled background with tiles cut from a tile set on top; houses draw
themselves with draw code (draw_rectangle in room coordinates, converted through the view
being drawn); the player is drawn automatically from its sprite.

    python3 examples/room.py [picture.png]
"""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "engine"))
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402

import boot  # noqa: E402
import tav6  # noqa: E402
import tavapi  # noqa: E402

pelakite, screen = boot.start((480, 320))
ROOM = (1280, 960)


def ground():
    surface = pygame.Surface((32, 32))
    surface.fill((60, 120, 60))
    pygame.draw.line(surface, (80, 150, 70), (4, 30), (6, 24))
    pygame.draw.line(surface, (80, 150, 70), (20, 14), (22, 8))
    return surface


def tileset():
    """Two 32 x 32 tiles side by side: a stone path and water."""
    surface = pygame.Surface((64, 32))
    surface.fill((150, 144, 132), (0, 0, 32, 32))
    pygame.draw.rect(surface, (120, 114, 104), (0, 0, 32, 32), 2)
    surface.fill((40, 90, 200), (32, 0, 32, 32))
    pygame.draw.arc(surface, (140, 190, 250), (36, 10, 24, 10), 0, 3.1, 2)
    return surface


def ship():
    surface = pygame.Surface((32, 24))
    surface.fill((0, 0, 0))
    pygame.draw.polygon(surface, (240, 240, 250), [(31, 12), (0, 0), (8, 12), (0, 23)])
    return surface


room = tav6.new_room("town", *ROOM, bgcolor=screen.map_rgb((0, 0, 0)))
tavapi.room = room
tav6.add_background(room, 0, tav6.new_background(ground(), "bg_ground"))
tiles = tav6.new_background(tileset(), "bg_tiles")
for x in range(0, ROOM[0], 32):                        # a path across the room
    tav6.add_tile(room, tiles, (0, 0, 32, 32), x, 480)
for y in range(0, ROOM[1], 32):                        # and one down it
    tav6.add_tile(room, tiles, (0, 0, 32, 32), 640, y)
for y in range(160, 320, 32):                          # a pond
    for x in range(160, 416, 32):
        tav6.add_tile(room, tiles, (32, 0, 32, 32), x, y)

# Houses: each instance draws itself. Draw code sees tavapi's names (draw_set_color,
# draw_rectangle, in_view, ...) and `self`; colours are 0xBBGGRR.
HOUSE_DRAW = """
x, y = self.x, self.y
draw_set_color(0); draw_set_alpha(0.4)                        # a translucent shadow
if fully_in_view(x + 8, y + 8, x + 88, y + 68):
    draw_rectangle(x + 8, y + 8, x + 88, y + 68)
draw_set_alpha(1.0)
draw_set_color(self.wall); draw_rectangle(x, y, x + 80, y + 60)
draw_set_color(0x202080); draw_rectangle(x - 6, y - 18, x + 86, y)   # the roof
draw_set_color(0x60E0FF); draw_rectangle(x + 12, y + 16, x + 30, y + 34)  # a window
draw_set_color(0x101010); draw_rectangle(x, y, x + 80, y + 60, 1)
"""
house = tav6.ObjectRecord("house", events={tav6.EV_DRAW: [HOUSE_DRAW]})
player = tav6.ObjectRecord("player", sprite=tav6.new_sprite(ship(), "spr_ship"))
# The view frame: drawn in view 1 only, around what view 0 shows.
FRAME_DRAW = """
if in_view(1):
    draw_set_color((255, 255, 0))
    draw_rectangle(room.view_xview[0], room.view_yview[0],
                   room.view_xview[0] + room.view_wview[0],
                   room.view_yview[0] + room.view_hview[0], 1)
"""
frame = tav6.ObjectRecord("frame", events={tav6.EV_DRAW: [FRAME_DRAW]}, depth=-100)
tav6.game.objects.extend([house, player, frame])

for k, (x, y) in enumerate([(720, 380), (840, 380), (720, 560), (860, 600), (400, 560)]):
    tav6.create_instance(room, house, x, y).wall = (0xC0D8F0, 0x8090E0, 0xA0C0A0)[k % 3]
hero = tav6.create_instance(room, player, 700, 500)
hero.image_angle = 30
tav6.create_instance(room, frame, 0, 0, cls=tav6.Controller)

# View 0: 480 x 320 of the room on the whole screen, following the player 240 px from the
# view's left edge and 160 px from its top. View 1: the whole room in a 160 x 120 port.
tav6.set_view(room, 0, view=(0, 0, 480, 320), follow=player, border=(240, 160))
tav6.set_view(room, 1, view=(0, 0, *ROOM), port=(312, 8, 160, 120))

for _ in range(3):
    hero.x += 4
    tav6.run_frame(room, screen)

path = sys.argv[1] if len(sys.argv) > 1 else "room.png"
with open(path, "wb") as file:
    pygame.image.save(screen, file, path)
print(path, "view 0 at", (room.view_xview[0], room.view_yview[0]))
