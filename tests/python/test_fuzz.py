"""A seeded random-argument fuzz of every function and type.

Each seed makes the same calls on every run: the hostile-input sweep's valid arguments with
positions replaced by limit numbers, NaN and infinities, wrong types, and surfaces of 8, 16, 24
and 32 bits (subsurfaces, run-length encoded and empty ones among them). After each call:
it returned or raised, with nothing left pending; no surface changed outside the rectangle the
call draws in; a subsurface's parent is untouched outside it; a flip flipped again gives its
source back.

Each seed runs in a child process of its own, so that a crash fails that seed alone, and every
call is logged there, so that the log ends with the call that failed. `make test` runs the
first FIXED_SEEDS seeds; `make fuzz` runs more (FUZZ_SEEDS=200: seeds 0 to 199) or replays one
(FUZZ_SEED=n).
"""

import math
import os
import random
import reprlib
import sys
import warnings

import pygame
import pytest

import tav6
import tavapi
import test_hostile_input as sweep
from conftest import LIBC, SCREEN, pelakite as pk, run_python
from test_transforms import random_surface, rows

pytestmark = sweep.pytestmark
HERE = os.path.dirname(os.path.abspath(__file__))
FIXED_SEEDS = 6
STEPS = 300  # calls a seed makes
FUNCTION_SHARE = 0.7  # of them calls of the module's functions, the rest uses of its types


def chosen_seeds():
    if os.environ.get("FUZZ_SEED"):
        return [int(os.environ["FUZZ_SEED"])]
    return range(int(os.environ.get("FUZZ_SEEDS", FIXED_SEEDS)))


def replay_hint(seed):
    return f"replay: make fuzz FUZZ_SEED={seed}"


@pytest.mark.parametrize("seed", chosen_seeds())
def test_seed(seed):
    result = run_python(f"import conftest, test_fuzz\ntest_fuzz.run_seed({seed})\n", cwd=HERE,
                        timeout=600)
    assert result.returncode == 0, f"{replay_hint(seed)}\n{result.stderr[-4000:]}"


# --- random values -------------------------------------------------------------------------------

INT_LIMITS = [0, 1, -1, 2**31 - 1, -2**31, 2**31, -2**31 - 1, 2**32 - 1, 2**32, 2**63 - 1,
              -2**63, 2**63, -2**63 - 1, 2**64, 2**100, True]
FLOAT_LIMITS = [0.0, -0.0, 0.5, -0.5, 1.0, -1.0, math.nan, math.inf, -math.inf, 1e300, -1e300,
                5e-324, 1e-45, 3.4e38, 3.5e38, 2.0**31, -2.0**31, 2.0**63, 1e7, -1e7]
SIDES = [0, 1, 2, 3, 5, 8, 13]
DEPTHS = [(8, 0), (16, 0), (24, 0), (32, 0), (32, pygame.SRCALPHA)]
MARGIN = 2  # around a subsurface: where a write past its edges would land in its parent
VIEW_MEMBERS = ["view_xview", "view_yview", "view_wview", "view_hview", "view_xport",
                "view_yport", "view_wport", "view_hport", "view_hborder", "view_vborder",
                "view_object"]


class Draw:
    """The random choices of one seed."""

    def __init__(self, seed):
        self.rng = random.Random(seed)

    def chance(self, p):
        return self.rng.random() < p

    def int(self):
        if self.chance(0.6):
            return self.rng.randint(-4, 20)  # near and on the surfaces
        if self.chance(0.75):
            return self.rng.choice(INT_LIMITS)
        return self.rng.getrandbits(self.rng.choice([8, 32, 64])) - (1 << 31)

    def float(self):
        if self.chance(0.6):
            return self.rng.uniform(-4.0, 20.0)
        if self.chance(0.75):
            return self.rng.choice(FLOAT_LIMITS)
        return self.rng.uniform(-1.0, 1.0) * 10.0 ** self.rng.randint(-40, 300)

    def surface(self):
        depth, flags = self.rng.choice(DEPTHS)
        size = (self.rng.choice(SIDES), self.rng.choice(SIDES))
        kind = self.rng.choice(["plain", "plain", "subsurface", "run-length encoded"])
        seed = self.rng.getrandbits(32)
        if kind == "subsurface":
            parent = random_surface((size[0] + 2 * MARGIN, size[1] + 2 * MARGIN), depth, seed,
                                    flags)
            return parent.subsurface((MARGIN, MARGIN) + size)
        if kind == "run-length encoded":
            return sweep.run_length_encoded(depth, flags, size)
        return random_surface(size, depth, seed, flags)

    def room(self):
        room = sweep.base_room()
        room.room_width, room.room_height = self.rng.randint(0, 64), self.rng.randint(0, 48)
        if self.chance(0.5):
            room.view_enabled = 1
            room.view_visible = [int(self.chance(0.3)) for _ in range(8)]
            for name in self.rng.sample(VIEW_MEMBERS, 4):
                getattr(room, name)[self.rng.randrange(8)] = self.float()
        return room

    def hostile(self):
        return sweep.hostile(self.rng.choice(sweep.NAMES))

    def any(self):
        return self.rng.choice([self.int, self.float, self.surface, self.hostile])()

    def like(self, valid):
        """A random value of the kind of `valid`, now and then one of any kind."""
        if self.chance(0.1):
            return self.hostile()
        if type(valid) is int:
            return self.int()
        if type(valid) is float:
            return self.float()
        if is_surface(valid):
            return self.surface()
        if type(valid) is pk.TavRoom:
            return self.room()
        return valid

    def arguments(self, valid):
        """The valid arguments with a few of them replaced: one call in several still draws."""
        share = min(0.6, 2.5 / max(1, len(valid)))
        args = [self.like(v) if self.chance(share) else v for v in valid]
        if self.chance(0.03) and args:
            args.pop()
        elif self.chance(0.03):
            args.append(self.any())
        return tuple(args)


# --- what a call may change ----------------------------------------------------------------------

ALL = "all"  # a call may change any pixel of the surface (never one outside it)


def box(x1, y1, x2, y2, size, unsigned_far=False):
    """The pixels a rectangle call may change: the inclusive rectangle between its corners, the
    far corner clipped to the last row and column; None when a corner is not a whole number."""
    w, h = size
    if not all(type(c) in (int, float, bool) and abs(c) < 2**64 and math.isfinite(c)
               for c in (x1, y1, x2, y2)):
        return ALL
    if unsigned_far:  # the composite gradients compare the far corner as unsigned numbers
        x2 = w - 1 if int(x2) % 2**32 >= w else x2
        y2 = h - 1 if int(y2) % 2**32 >= h else y2
    x2, y2 = min(x2, w - 1), min(y2, h - 1)
    left, right = max(0, math.floor(min(x1, x2))), min(w - 1, math.ceil(max(x1, x2)))
    top, bottom = max(0, math.floor(min(y1, y2))), min(h - 1, math.ceil(max(y1, y2)))
    return (left, top, right, bottom) if left <= right and top <= bottom else None


def rectangle_on(position, unsigned_far=False):
    """Draws on argument `position` (None: the registered screen) within the rectangle of the
    four coordinates that follow it (the first four arguments for the screen)."""
    def rule(args, screen):
        first = 0 if position is None else position + 1
        target = screen if position is None else args[position]
        if len(args) < first + 4 or not is_surface(target):
            return {}
        return {id(target): box(*args[first:first + 4], target.get_size(), unsigned_far)}
    return rule


def anywhere_on(positions, screen_too):
    def rule(args, screen):
        targets = [args[p] for p in positions if p < len(args)] + ([screen] if screen_too else [])
        return {id(t): ALL for t in targets if is_surface(t)}
    return rule


def draws_in_view(args, screen):
    """draw_rectangle in room coordinates, through view 0 of the current room at scale 1, the
    corners rounded half away from zero."""
    rounded = [math.copysign(math.floor(abs(c) + 0.5), c)
               if type(c) is float and math.isfinite(c) else c for c in args[:4]]
    return rectangle_on(None)(rounded + list(args[4:]), screen)


DRAWING = {
    "fill_translucent": rectangle_on(0),
    "fast_draw_gradient_v": rectangle_on(0),
    "fast_draw_gradients_vc": rectangle_on(0, unsigned_far=True),
    "fast_draw_gradients_vv": rectangle_on(0, unsigned_far=True),
    "fast_draw_gradients_vcv": rectangle_on(0, unsigned_far=True),
    "fast_draw_gradients_vcvvc": rectangle_on(0, unsigned_far=True),
    "fast_draw_rectangle_color": rectangle_on(None),
    "draw_rectangle": draws_in_view,
    "CParticle_dec_ttl_and_render": anywhere_on([], screen_too=True),
    "Room_Draw": anywhere_on([1], screen_too=True),
}
FLIPS = ("flip_v", "flip_h", "flip_vh")


def pixels(surface):
    """Each row's pixel bytes, those of a run-length encoded surface decoded."""
    if not (surface.get_width() and surface.get_height()):
        return [b""] * surface.get_height()  # an empty surface has no pixel memory
    surface.lock()
    try:
        return rows(surface)
    finally:
        surface.unlock()


def outside(rows_, region, bytesize):
    """The bytes of the rows outside a region (ALL, None for none, or an inclusive rectangle)."""
    if region == ALL:
        return []
    if region is None:
        return rows_
    left, top, right, bottom = region
    return [row[:left * bytesize] + row[(right + 1) * bytesize:] if top <= y <= bottom else row
            for y, row in enumerate(rows_)]


def in_parent(surface, region):
    """A subsurface's region in its parent's coordinates."""
    x, y = surface.get_offset()
    w, h = surface.get_size()
    if region == ALL:
        return (x, y, x + w - 1, y + h - 1) if w and h else None
    if region is None:
        return None
    left, top, right, bottom = region
    return (left + x, top + y, right + x, bottom + y)


class Watch:
    """The pixels of the surfaces a call can reach, to compare with after it."""

    def __init__(self, surfaces):
        self.surfaces = {id(s): s for s in surfaces if is_surface(s)}
        self.before = {key: pixels(s) for key, s in self.surfaces.items()}
        self.parents = {key: (s.get_parent(), pixels(s.get_parent()))
                        for key, s in self.surfaces.items() if s.get_parent() is not None}

    def changes(self, regions):
        """What changed outside the regions the call may draw in (by surface id)."""
        found = []
        for key, surface in self.surfaces.items():
            region, bytesize = regions.get(key), surface.get_bytesize()
            if outside(pixels(surface), region, bytesize) != \
                    outside(self.before[key], region, bytesize):
                found.append(f"{describe(surface)} changed outside {region}")
            if key in self.parents:
                parent, before = self.parents[key]
                allowed = in_parent(surface, region)
                if outside(pixels(parent), allowed, bytesize) != \
                        outside(before, allowed, bytesize):
                    found.append(f"the parent of {describe(surface)} changed outside {allowed}")
        return found


# --- the watch itself ---------------------------------------------------------------------------

def parent_and_subsurface():
    parent = random_surface((8 + 2 * MARGIN, 8 + 2 * MARGIN), 32, seed=1)
    return parent, parent.subsurface((MARGIN, MARGIN, 8, 8))


def set_other_pixel(surface, at):
    r, g, b, _ = surface.get_at(at)
    surface.set_at(at, (255 - r, 255 - g, 255 - b))


SIGNED, UNSIGNED, ANYWHERE = rectangle_on(0), rectangle_on(0, unsigned_far=True), \
    anywhere_on([0], screen_too=False)
WATCH_CASES = [
    # (what is written, the call's rule and corners, where: in the subsurface or its parent,
    #  whether the watch reports it)
    ("inside the rectangle", SIGNED, (1, 1, 4, 4), "sub", (2, 2), False),
    ("a column right of it", SIGNED, (1, 1, 4, 4), "sub", (5, 2), True),
    ("a row below it", SIGNED, (1, 1, 4, 4), "sub", (2, 5), True),
    ("a far corner beyond the surface", SIGNED, (1, 1, 100, 100), "sub", (7, 7), False),
    ("a negative far corner", SIGNED, (1, 1, -1, 4), "sub", (7, 2), True),
    ("a negative far corner, unsigned", UNSIGNED, (1, 1, -1, 4), "sub", (7, 2), False),
    ("the parent beside the rectangle", SIGNED, (0, 0, 1, 1), "parent", (MARGIN + 3, MARGIN),
     True),
    ("the parent under the rectangle", SIGNED, (0, 0, 1, 1), "parent",
     (MARGIN + 1, MARGIN + 1), False),
    ("the parent past a subsurface drawn anywhere", ANYWHERE, (), "parent", (MARGIN + 8, 3),
     True),
    ("the parent under a subsurface drawn anywhere", ANYWHERE, (), "parent", (MARGIN + 7, 3),
     False),
]


@pytest.mark.parametrize("what, rule, corners, where, at, reported", WATCH_CASES,
                         ids=[case[0] for case in WATCH_CASES])
def test_the_watch_reports_writes_outside_what_a_call_may_change(what, rule, corners, where, at,
                                                                  reported):
    parent, sub = parent_and_subsurface()
    args = (sub,) + corners
    watch = Watch(args)
    set_other_pixel(parent if where == "parent" else sub, at)
    assert bool(watch.changes(rule(args, None))) == reported


# --- one seed --------------------------------------------------------------------------------

def is_surface(value):
    return issubclass(type(value), pygame.Surface)  # a TavVar forwards isinstance to its value


def describe(value):
    if is_surface(value):
        notes = [f"{value.get_bitsize()}-bit"]
        if value.get_parent() is not None:
            notes.append(f"subsurface at {value.get_offset()}")
        if value.get_flags() & pygame.RLEACCEL:
            notes.append("run-length encoded")
        return f"Surface({value.get_width()}x{value.get_height()}, {', '.join(notes)})"
    if type(value) in (int, float, bool, str, bytes, type(None)):
        return reprlib.repr(value)
    return type(value).__name__


def log(step, text):
    print(f"{step:4d} {text}", file=sys.stderr, flush=True)


class Seed:
    def __init__(self, seed):
        self.seed, self.draw = seed, Draw(seed)
        self.screen = SCREEN
        LIBC.srand48(seed)
        sweep.enter_room()
        self.frame_at_scale_one()

    def frame_at_scale_one(self):
        """A frame without views sets the view scale that draw_rectangle reads back to 1."""
        pk.Room_Draw(sweep.base_room(), sweep.surface((1, 1), 32))

    def fail(self, step, what):
        log(step, f"FAILED: {what}")
        print(replay_hint(self.seed), file=sys.stderr)
        raise SystemExit(1)

    def call_function(self, step):
        name = self.draw.rng.choice(list(sweep.FUNCTIONS))
        args = self.draw.arguments(sweep.FUNCTIONS[name]())
        if name == "draw_rectangle":
            sweep.enter_room()  # the room's view 0 at the origin (a use of a room may set another)
            tavapi.py_draw_props.alpha = self.draw.rng.choice([1.0, 1.0, 0.5, 0.0, math.nan])
        log(step, f"{name}({', '.join(describe(a) for a in args)})")
        watch = Watch(list(args) + [self.screen])
        result = self.survive(step, getattr(pk, name), *args)
        rule = DRAWING.get(name)
        changes = watch.changes(rule(args, self.screen) if rule else {})
        if changes:
            self.fail(step, "; ".join(changes))
        if name in FLIPS and is_surface(result):
            again = self.survive(step, getattr(pk, name), result)
            if not is_surface(again) or pixels(again) != watch.before[id(args[0])]:
                self.fail(step, "flipped twice, the source does not come back")
        if name == "set_SDL_screen" and result is None and len(args) == 1:
            self.screen = args[0]
        if name == "RegisterInstancesDict":  # the next calls run with the engine registered
            pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller,
                                     tavapi.py_ParticleSystem)
        if name == "Room_Draw":
            self.frame_at_scale_one()

    def use_type(self, step):
        type_name = self.draw.rng.choice(list(sweep.TYPE_INSTANCES))
        obj = self.draw.rng.choice(sweep.TYPE_INSTANCES[type_name])()
        kind = getattr(pk, type_name)
        entry = self.draw.rng.choice(sweep.type_entries(type_name))
        attribute = vars(kind)[entry]
        if callable(attribute) and not isinstance(attribute, sweep.MEMBER_KINDS):
            args = [self.draw.any() for _ in range(self.draw.rng.randrange(4))]
            log(step, f"{type_name}.{entry}({', '.join(describe(a) for a in args)})")
            self.survive(step, getattr(kind, entry), obj, *args)
        else:
            value = self.draw.any()
            log(step, f"{type_name}.{entry} = {describe(value)}")
            self.survive(step, setattr, obj, entry, value)
        use = self.draw.rng.randrange(len(sweep.WHOLE_OBJECT_USES) + len(sweep.OPERATORS))
        if use < len(sweep.WHOLE_OBJECT_USES):
            log(step, f"  then use {use} of the whole object")
            self.survive(step, sweep.WHOLE_OBJECT_USES[use], obj)
        else:
            operand = self.draw.any()
            log(step, f"  then operator {use - len(sweep.WHOLE_OBJECT_USES)} with "
                      f"{describe(operand)}")
            self.survive(step, sweep.OPERATORS[use - len(sweep.WHOLE_OBJECT_USES)], obj, operand)

    def survive(self, step, call, *args):
        """The call's result, or None when it raised; a return must leave nothing pending."""
        try:
            result = call(*args)
        except Exception:
            return None
        try:
            pk.breakable()  # fails when the call returned with an exception set
        except SystemError:
            self.fail(step, "a call returned with an exception left pending")
        return result

    def run(self):
        for step in range(STEPS):
            if self.draw.chance(FUNCTION_SHARE):
                self.call_function(step)
            else:
                self.use_type(step)


def run_seed(seed):
    warnings.filterwarnings("ignore", "Truncation of value to int", RuntimeWarning)
    Seed(seed).run()
