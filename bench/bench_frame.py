"""Frame drawing: the demo's frame drawn by Room_Draw against the same frame drawn by the engine
in pure Python (the same calls, made from a Python loop; and that loop again with the engine's
sprites drawn by its Python steps, tavapi.py_draw_sprite_ext), and Room_Draw's own cost per
drawn instance with callbacks that do nothing.

Each demo measurement runs in a fresh process, so both draw the same frames of the same game.
"""

import collections
import itertools
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
BUILD = os.path.abspath(os.environ.get("PELAKITE_BUILD", os.path.join(ROOT, "build", "python")))
WARMUP, FRAMES = 60, 300


def start():
    os.environ["SDL_VIDEODRIVER"] = "dummy"
    os.environ.setdefault("PYGAME_HIDE_SUPPORT_PROMPT", "1")
    for path in (BUILD, os.path.join(ROOT, "engine"), os.path.join(ROOT, "demo")):
        sys.path.insert(0, path)
    import boot
    return boot.start((640, 480))


# --- Room_Draw written in Python: the same calls, in the same order ----------------------

def python_room_draw(room, screen):
    import tav6
    import tavapi
    snapshot = tuple(room.drawn_objects)
    if not room.view_enabled:
        room.DrawBackgrounds(screen, 0, 0)
        backgrounds = tavapi.game.backgrounds
        for tile in room.tiles:
            screen.blit(backgrounds[tile.background_idx].surf, (tile.x, tile.y),
                        (tile.tilex, tile.tiley, tile.w, tile.h))
        room.view_current = 0
        for instance in snapshot:
            instance.Draw()
        return
    visible = room.view_visible
    for v in range(min(8, len(visible))):
        if visible[v]:
            python_draw_view(room, screen, v, snapshot, tav6, tavapi)


def first_instance(record):
    if record.instances:
        return record.instances[0]
    for child in record.children:
        found = first_instance(child)
        if found is not None:
            return found
    return None


def edge(d, size, room_size):
    return 0 if d < 0 else (room_size - size if d + size > room_size else d)


_scale_room = None


def set_module_view_scale(room, v, screen):
    """Python cannot set the module's own view scale, which draw_rectangle converts with: a
    one-view room of the same geometry and nothing to draw has Room_Draw set it. (Its port, if
    any, is blitted empty, and the view's own backgrounds cover it right after.)"""
    global _scale_room
    import tav6
    if _scale_room is None:
        _scale_room = tav6.new_room("scale", 1, 1)
        tav6.game.rooms.remove(_scale_room)
        _scale_room.view_visible = [1]
        _scale_room.view_enabled = 1
    for name in ("view_wview", "view_hview", "view_xport", "view_yport", "view_wport",
                 "view_hport"):
        getattr(_scale_room, name)[0] = getattr(room, name)[v]
    tav6.pk.Room_Draw(_scale_room, screen)


def python_draw_view(room, screen, v, snapshot, tav6, tavapi):
    xv, yv = room.view_xview[v], room.view_yview[v]
    obj = int(room.view_object[v])
    if obj >= 0:
        followed = first_instance(tav6.game.objects[obj])
        if followed is not None:
            xv = edge(followed.x - room.view_hborder[v], room.view_wview[v], room.room_width)
            yv = edge(followed.y - room.view_vborder[v], room.view_hview[v], room.room_height)
            room.view_xview[v], room.view_yview[v] = xv, yv
    offsets = (int(-xv), int(-yv))
    set_module_view_scale(room, v, screen)
    room.view_current = v
    if (room.view_xport[v], room.view_yport[v], room.view_wview[v], room.view_hview[v]) == \
            (0, 0) + screen.get_size():
        tav6.view_xscale = tav6.view_yscale = 1
        tav6.Room_DrawBackgrounds(room, screen, xv, yv)
    else:
        port = tav6.pygame.Surface((int(room.view_wport[v]), int(room.view_hport[v])), 0, screen)
        tav6.view_xscale = room.view_wport[v] / room.view_wview[v]
        tav6.view_yscale = room.view_hport[v] / room.view_hview[v]
        tav6.Room_DrawBackgrounds(room, port, xv, yv)
        screen.blit(port, (int(room.view_xport[v]), int(room.view_yport[v])))
    system_class = tavapi.py_ParticleSystem
    draw_sprite_ext = tavapi.draw_sprite_ext
    namespace = tavapi.__dict__
    stack = tavapi.py_self_stack
    for item in snapshot:
        if type(item) is not system_class:
            how = getattr(item, "py_Draw", 0)
            if type(how) is int and how == 0:
                events = item.object_index.py_objectdata.events
                draw = events[tav6.EV_DRAW]
                how = item.py_Draw = draw[0].python if draw else 1
            if type(how) is int:
                draw_sprite_ext(item.sprite_index, item.image_index, item.x, item.y,
                                item.image_xscale, item.image_yscale, item.image_angle,
                                item.image_blend, item.image_alpha)
            else:
                stack.append(tavapi.self)
                tavapi.self = item
                try:
                    exec(how, namespace)
                finally:
                    tavapi.self = stack.pop()
        elif v == 0 and getattr(item, "py_automatic_draw", 0):
            item.py_RealDraw(*offsets)


# --- measurements ----------------------------------------------------------------------------

def demo_frames(mode):
    """Runs the demo and returns (seconds drawing per frame, seconds per whole frame)."""
    pk, screen = start()
    import game
    import tav6
    import tavapi
    room = game.build(pk)
    if mode == "python-engine":         # the sprites drawn by the engine's Python steps
        tavapi.draw_sprite_ext = tavapi.py_draw_sprite_ext
        mode = "python"
    if mode == "python":                # the scale room's backgrounds are not drawn
        draw_backgrounds = tav6.Room_DrawBackgrounds
        tav6.Room_DrawBackgrounds = lambda r, *args: None if r is _scale_room else \
            draw_backgrounds(r, *args)
        pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller,
                                 tavapi.py_ParticleSystem)
    draw = pk.Room_Draw if mode == "native" else python_room_draw
    drawing = whole = 0.0
    for frame in range(WARMUP + FRAMES):
        started = time.perf_counter()
        tav6.step(room)
        before = time.perf_counter()
        draw(room, screen)
        screen.set_clip(None)
        done = time.perf_counter()
        if frame >= WARMUP:
            drawing += done - before
            whole += done - started
    return drawing / FRAMES, whole / FRAMES


def overhead(kind, count):
    """Seconds per drawn instance of Room_Draw and of the Python loop, with callbacks that do
    nothing (a C function for draw_sprite_ext, `pass` as draw code, no backgrounds).
    "automatic-generic": automatic drawing with every attribute read through getattr."""
    rounds = max(20, 400000 // count)
    pk, screen = start()
    if kind == "automatic-generic":
        pk.__fastpaths__(attribute_reader=False)
        kind = "automatic"
    import tav6
    import tavapi
    tav6.Room_DrawBackgrounds = lambda *args: None
    # A C function that takes any arguments and returns at once (no audit hook is installed),
    # called without a tuple: a callback that needs one (str.format) would count the tuple
    # Room_Draw builds for it as Room_Draw's own cost. "native": the engine's own
    # draw_sprite_ext, whose body Room_Draw calls directly, with instances without a sprite.
    native = kind == "native-automatic"
    if native:
        import pelakite_sprites
        tavapi.draw_sprite_ext = pelakite_sprites.draw_sprite_ext
        kind = "automatic"
    else:
        tavapi.draw_sprite_ext = sys.audit
    pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller, tavapi.py_ParticleSystem)
    obj = tav6.ObjectRecord("obj")
    tav6.game.objects.append(obj)
    room = tav6.new_room("rm", 640, 480)
    tav6.set_view(room, 0)
    code = compile("pass", "<draw>", "exec")
    for k in range(count):
        instance = tav6.Instance(obj, k, k)
        instance.sprite_index = None if native else object()
        instance.py_Draw = 1 if kind == "automatic" else code
        room.drawn_objects.append(instance)
    results = {}
    for name, draw in (("native", pk.Room_Draw), ("python", python_room_draw)):
        draw(room, screen)
        started = time.perf_counter()
        for _ in range(rounds):
            draw(room, screen)
        results[name] = (time.perf_counter() - started) / (rounds * count)
    # what the callback itself costs, called from C with the same nine arguments
    if kind == "automatic":
        args = (None if native else object(), 0, 0.0, 0.0, 1.0, 1.0, 0, 0xFFFFFF, 1.0)
        calls = rounds * count
        started = time.perf_counter()
        collections.deque(itertools.starmap(tavapi.draw_sprite_ext, itertools.repeat(args, calls)),
                          maxlen=0)
        results["callback"] = (time.perf_counter() - started) / calls
    else:
        results["callback"] = 0.0
    return results


def child(argv):
    kind = argv[0]
    if kind in ("native", "python", "python-engine"):
        print(repr(demo_frames(kind)))
    else:
        print(repr(overhead(kind, int(argv[1]))))


def measure(kind, *extra, runs=3):
    """The best of a few runs, each in a fresh process (the machine is shared and noisy)."""
    env = dict(os.environ, PYTHONDONTWRITEBYTECODE="1")
    results = []
    for _ in range(runs):
        out = subprocess.run([sys.executable, os.path.abspath(__file__), "--child", kind, *extra],
                             env=env, capture_output=True, text=True, check=True, cwd=ROOT)
        results.append(eval(out.stdout.strip().splitlines()[-1]))
    if isinstance(results[0], dict):
        return {key: min(r[key] for r in results) for key in results[0]}
    return tuple(min(values) for values in zip(*results))


def main():
    sys.path.insert(0, HERE)
    import harness
    bench = harness.Bench("frame", "frame drawing")
    native_draw, native_frame = measure("native")
    python_draw, python_frame = measure("python")
    bench.section("the demo's frame (640 x 480, two views), %d frames, best of 3" % FRAMES)
    bench.row("drawing, per frame", native_draw, python_draw, "Room_Draw written in Python",
              goal=2.0)
    bench.row("whole frame (step + drawing)", native_frame, python_frame,
              "Room_Draw written in Python")
    engine_draw, engine_frame = measure("python-engine")
    bench.row("drawing, per frame, beside the engine in Python", native_draw, engine_draw,
              "that loop with py_draw_sprite_ext")
    bench.row("whole frame, beside the engine in Python", native_frame, engine_frame,
              "that loop with py_draw_sprite_ext")
    bench.section("per drawn instance, callbacks that do nothing")
    for kind in ("automatic", "code"):
        for count in (1000, 10000):
            r = measure(kind, str(count))
            label = "automatic (draw_sprite_ext)" if kind == "automatic" else "draw code (`pass`)"
            label = "%s, %d instances" % (label, count)
            bench.row(label, r["native"], r["python"], "the loop in Python",
                      goal=2.0 if kind == "automatic" else None)
            bench.note("%s: Room_Draw's own cost %.0f ns an instance (its time less the "
                       "callback's)" % (label, (r["native"] - r["callback"]) * 1e9))
    bench.section("per drawn instance, the engine's draw_sprite_ext (pelakite_sprites'), "
                  "instances without a sprite")
    for count in (1000, 10000):
        r = measure("native-automatic", str(count))
        label = "automatic, body called directly, %d instances" % count
        bench.row(label, r["native"], r["python"], "the loop in Python")
        bench.note("%s: the function called from C through Python's call %.1f ns an instance, "
                   "which Room_Draw does not pay" % (label, r["callback"] * 1e9))
    bench.save()


if __name__ == "__main__":
    if sys.argv[1:2] == ["--child"]:
        child(sys.argv[2:])
    else:
        main()
