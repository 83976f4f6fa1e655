"""A first frame: start the engine and pelakite in their order, build a room with one instance
that draws itself, draw one frame and save it.

    python3 examples/first_frame.py [picture.png]
"""

import os
import sys

# The project's engine (engine/ beside this folder); a game puts its own engine here.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "engine"))
os.environ.setdefault("SDL_VIDEODRIVER", "dummy")  # headless unless a display is asked for
os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")

import pygame  # noqa: E402

# 1. The engine's modules tav6 and tavapi, before pelakite: pelakite finds them at its import.
import boot  # noqa: E402  (imports tav6 and tavapi)
import tav6  # noqa: E402
import tavapi  # noqa: E402

# 2. boot.start() opens the display, imports pelakite and registers the engine's instances
#    (RegisterInstancesDict) and the display (set_SDL_screen) with it.
pelakite, screen = boot.start((320, 240))

# 3. A room, 320 x 240 like the screen, filled with dark blue (a pixel value of the display).
room = tav6.new_room("first", 320, 240, bgcolor=screen.map_rgb((20, 30, 60)))

# 4. An object whose draw event draws a box: draw code runs in tavapi's namespace, with `self`
#    the instance. Colours in scripts are 0xBBGGRR: 0x40C0FF is orange.
box = tav6.ObjectRecord("box", events={tav6.EV_DRAW: ["""
draw_set_color(0x40C0FF)
draw_rectangle(self.x - 40, self.y - 30, self.x + 40, self.y + 30)
draw_set_color(0xFFFFFF)
draw_rectangle(self.x - 40, self.y - 30, self.x + 40, self.y + 30, 1)
"""]})
tav6.game.objects.append(box)
tavapi.room = room
tav6.create_instance(room, box, 160, 120)

# 5. One frame: the step logic through the room's methods, then pelakite's Room_Draw.
tav6.run_frame(room, screen)

path = sys.argv[1] if len(sys.argv) > 1 else "first_frame.png"
with open(path, "wb") as file:  # a file object: no file-name handling in pygame's image code
    pygame.image.save(screen, file, path)
print(path)
