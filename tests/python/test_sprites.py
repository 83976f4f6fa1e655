"""TavSprite and BackgroundData: construction, members, conversions, comparisons, pickling."""

import gc
import pickle
import sys
import types
import weakref

import pygame
import pytest

import tav6
import tavapi

SPRITE_INTS = ["w", "h", "leftbound", "rightbound", "topbound", "bottombound", "xorigin",
               "yorigin", "transparent", "precise_collision_checking", "bounding_box_type",
               "smooth_edges", "preload_texture", "use_video_memory", "load_only_on_use"]


def members(cls):
    return [k for k, v in vars(cls).items() if isinstance(v, types.MemberDescriptorType)]


@pytest.fixture
def game_lists():
    """tav6.game's resource lists, restored after the test."""
    saved = tav6.game.sprites[:], tav6.game.backgrounds[:]
    yield tav6.game
    tav6.game.sprites[:], tav6.game.backgrounds[:] = saved


class Recorder:
    """A loader that records what it was given, and the sprite's state at that moment."""

    def __init__(self, fail=False):
        self.calls, self.fail = [], fail

    def __call__(self, resource, *rest):
        fields = ("subimages", "scalecache", "surf", "scaled_data_cache", "name")
        seen = {k: getattr(resource, k) for k in fields if hasattr(resource, k)}
        self.calls.append((resource, rest, {k: (v.copy() if isinstance(v, (list, dict)) else v)
                                            for k, v in seen.items()}))
        if self.fail:
            raise ValueError("the loader failed")


@pytest.fixture
def loaders(pk):
    """Registers recording loaders for sprites and backgrounds, and the engine's own after."""
    saved = tav6.SpriteData_load_images, tav6.BackgroundData_load_images
    sprites, backgrounds = Recorder(), Recorder()

    def register(sprite_loader=sprites, background_loader=backgrounds):
        tav6.SpriteData_load_images = sprite_loader
        tav6.BackgroundData_load_images = background_loader
        pk.RegisterInstancesDict(tav6.instances, tav6.Instance, tav6.Controller,
                                 tavapi.py_ParticleSystem)

    register()
    yield types.SimpleNamespace(sprites=sprites, backgrounds=backgrounds, register=register)
    register(*saved)


# ---- construction and members ------------------------------------------------------------

def test_types_and_defaults(pk):
    sprite = pk.TavSprite(1, 2, three=3)
    assert [getattr(sprite, k) for k in SPRITE_INTS] == [0] * 15
    assert (sprite.name, sprite.subimages, sprite.scalecache) == (None, [], {})
    assert members(pk.TavSprite) == [
        "w", "h", "xorigin", "yorigin", "leftbound", "rightbound", "topbound", "bottombound",
        "transparent", "use_video_memory", "load_only_on_use", "smooth_edges", "preload_texture",
        "bounding_box_type", "precise_collision_checking", "name", "subimages", "scalecache"]
    assert pk.TavSprite.w.__doc__ == "unscaled sprite width."
    assert pk.TavSprite.h.__doc__ == "unscaled sprite height."
    assert pk.TavSprite.__doc__ == "Tav-compatible sprites."
    assert pk.TavSprite.__name__ == "TavSprite" and pk.TavSprite.__module__ == "pelakite"

    background = pk.BackgroundData("ignored")
    assert (background.name, background.surf, background.scaled_data_cache) == (None, None, {})
    assert (background.w, background.h, background.transparent) == (0, 0, 0)
    assert members(pk.BackgroundData) == ["name", "surf", "scaled_data_cache", "w", "h",
                                          "transparent"]
    assert pk.BackgroundData.__doc__ == "Tav-compatible backgrounds."
    for cls in (pk.TavSprite, pk.BackgroundData):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})


@pytest.mark.parametrize("cls, field", [("TavSprite", "name"), ("TavSprite", "subimages"),
                                        ("TavSprite", "scalecache"), ("BackgroundData", "surf"),
                                        ("BackgroundData", "scaled_data_cache")])
def test_object_members_can_be_unset(pk, cls, field):
    obj = getattr(pk, cls)()
    delattr(obj, field)
    with pytest.raises(AttributeError):
        getattr(obj, field)
    setattr(obj, field, "again")
    assert getattr(obj, field) == "again"


# Every member that holds an object, in member-table order: what the collector visits.
OBJECT_MEMBERS = {"TavSprite": ["name", "subimages", "scalecache"],
                  "BackgroundData": ["name", "surf", "scaled_data_cache"]}
OBJECT_MEMBER_CASES = [(cls, field) for cls, fields in OBJECT_MEMBERS.items() for field in fields]


@pytest.mark.parametrize("cls", sorted(OBJECT_MEMBERS))
def test_collector_sees_every_object_member(pk, cls):
    obj = getattr(pk, cls)()
    for k, field in enumerate(OBJECT_MEMBERS[cls]):
        setattr(obj, field, [field, k])
    assert gc.get_referents(obj) == [getattr(obj, field) for field in OBJECT_MEMBERS[cls]]
    delattr(obj, "name")  # an unset member is not visited
    assert gc.get_referents(obj) == [getattr(obj, field) for field in OBJECT_MEMBERS[cls][1:]]


@pytest.mark.parametrize("cls, field", OBJECT_MEMBER_CASES)
@pytest.mark.parametrize("through", ["list", "tuple"])
def test_cycles_are_collected(pk, cls, field, through):
    """A list can break the cycle itself; a tuple cannot, so the record's clear must."""
    class Marker:
        pass

    obj, marker = getattr(pk, cls)(), Marker()
    alive = weakref.ref(marker)
    setattr(obj, field, [obj, marker] if through == "list" else (obj, marker))
    del obj, marker
    gc.collect()
    assert alive() is None


# ---- TavSprite_from_surface ----------------------------------------------------------------

def test_sprite_from_surface(pk, screen):
    source = pygame.Surface((32, 16), 0, 16)
    source.fill((255, 0, 0))
    sprite = pk.TavSprite_from_surface(source, "spr_red")
    assert (sprite.w, sprite.h, sprite.rightbound, sprite.bottombound) == (32, 16, 32, 16)
    assert (sprite.leftbound, sprite.topbound, sprite.xorigin, sprite.yorigin) == (0, 0, 0, 0)
    assert [getattr(sprite, k) for k in SPRITE_INTS[8:]] == [0] * 7
    assert sprite.name == "spr_red" and sprite.scalecache == {}
    [frame] = sprite.subimages
    assert frame is not source and frame.get_size() == (32, 16)
    assert (frame.get_bitsize(), frame.get_masks()) == (screen.get_bitsize(), screen.get_masks())
    assert frame.get_at((31, 15))[:3] == (255, 0, 0)
    assert source.get_bitsize() == 16 and source.get_at((0, 0))[:3] == (255, 0, 0)
    assert pk.TavSprite_from_surface(source).name is None


def test_sprite_from_surface_follows_the_registered_display(pk, screen):
    pk.set_SDL_screen(pygame.Surface((4, 4), 0, 16))
    [frame] = pk.TavSprite_from_surface(pygame.Surface((3, 3), 0, 32)).subimages
    assert frame.get_bitsize() == 16


@pytest.mark.parametrize("args, error", [((5,), TypeError), ((None, "n"), TypeError),
                                         ((pygame.Rect(0, 0, 2, 2),), TypeError),
                                         ((), TypeError), ((1, 2, 3), TypeError)])
def test_sprite_from_surface_refuses(pk, args, error):
    with pytest.raises(error):
        pk.TavSprite_from_surface(*args)


def test_sprite_from_surface_holds_no_references(pk):
    source, name = pygame.Surface((4, 4), 0, 32), "spr_count"
    before = sys.getrefcount(source), sys.getrefcount(name)
    for _ in range(100):
        pk.TavSprite_from_surface(source, name)
    gc.collect()
    assert (sys.getrefcount(source), sys.getrefcount(name)) == before


# ---- positions -----------------------------------------------------------------------------

def test_sprite_conversions_and_comparisons(pk, game_lists):
    sprites = [pk.TavSprite() for _ in range(5)]
    game_lists.sprites[:] = sprites
    assert (int(sprites[2]), float(sprites[2]), str(sprites[2])) == (2, 2.0, "2")
    assert sprites[1] < sprites[4] and sprites[4] >= sprites[1] and sprites[3] == 3
    assert sprites[0] != sprites[1]
    with pytest.raises(TypeError):
        sprites[0] < None
    absent = pk.TavSprite()
    for convert in (int, float, str):
        with pytest.raises(SystemError):
            convert(absent)
    with pytest.raises(SystemError):
        absent == sprites[0]
    with pytest.raises(TypeError):
        hash(absent)


def test_background_conversions_and_comparisons(pk, game_lists, cout):
    backgrounds = [pk.BackgroundData() for _ in range(3)]
    game_lists.backgrounds[:] = backgrounds
    assert (int(backgrounds[0]), float(backgrounds[2]), str(backgrounds[0])) == (0, 2.0, "0")
    assert backgrounds[0] < backgrounds[2] and not backgrounds[2] < backgrounds[0]
    assert backgrounds[1] == backgrounds[1] and backgrounds[1] == 1
    absent = pk.BackgroundData()
    assert str(absent) == "-1"
    with pytest.raises(SystemError):
        int(absent)
    cout()
    assert absent < backgrounds[0]  # ordered first, with the line on stderr
    assert cout()[1] == "XXX need to set an exception.\n"


# ---- pickling ------------------------------------------------------------------------------

def sprite_with_frames(pk, name="spr_hero", frames=3):
    sprite = pk.TavSprite()
    for k, field in enumerate(SPRITE_INTS):
        setattr(sprite, field, k + 1)
    sprite.name = name
    sprite.subimages = [pygame.Surface((2, 2)) for _ in range(frames)]
    sprite.scalecache["key"] = sprite.subimages[0]
    return sprite


def test_sprite_reduce(pk):
    sprite = sprite_with_frames(pk)
    cls, args, state = sprite.__reduce__()
    assert (cls, args) == (pk.TavSprite, ())
    assert state == tuple(range(1, 16)) + ("spr_hero", 3)
    with pytest.raises(AttributeError):
        sprite.scalecache
    assert sprite.__reduce__()[2] == state  # a second reduce without a cache


@pytest.mark.parametrize("protocol", [0, 2, pickle.HIGHEST_PROTOCOL])
def test_sprite_round_trip_through_the_loader(pk, loaders, protocol):
    restored = pickle.loads(pickle.dumps(sprite_with_frames(pk, "spr_round"), protocol))
    [(resource, rest, seen)] = loaders.sprites.calls
    assert resource is restored and rest == ("spr_round", 3)
    assert seen["subimages"] == [] and seen["scalecache"] == {}
    assert [getattr(restored, k) for k in SPRITE_INTS] == list(range(1, 16))
    assert restored.name == "spr_round" and restored.scalecache == {}
    assert tavapi.spr_round is restored
    del tavapi.spr_round


def test_background_reduce_and_round_trip(pk, loaders):
    background = pk.BackgroundData()
    background.name, background.transparent = "bg_sky", 1
    background.surf, background.w, background.h = pygame.Surface((3, 3)), 3, 3
    assert background.__reduce__() == (pk.BackgroundData, (), ("bg_sky", 1))
    restored = pickle.loads(pickle.dumps(background, 2))
    [(resource, rest, seen)] = loaders.backgrounds.calls
    assert resource is restored and rest == ()
    assert seen["surf"] is None and seen["scaled_data_cache"] == {} and seen["name"] == "bg_sky"
    assert (restored.transparent, restored.w, restored.h) == (1, 0, 0)
    assert tavapi.bg_sky is restored
    del tavapi.bg_sky


@pytest.mark.parametrize("cls, state", [("TavSprite", tuple(range(15)) + ("spr_fail", 1)),
                                        ("BackgroundData", ("bg_fail", 0))])
def test_loader_failure(pk, loaders, cout, cls, state):
    loaders.register(Recorder(fail=True), Recorder(fail=True))
    obj = getattr(pk, cls)()
    with pytest.raises(ValueError, match="the loader failed"):
        obj.__setstate__(state)
    assert cout()[1] == "An exception occurred!\n"
    assert not hasattr(tavapi, state[-2] if cls == "TavSprite" else state[0])


@pytest.mark.parametrize("cls, state", [("TavSprite", tuple(range(15)) + ([], 1)),
                                        ("BackgroundData", ([], 0))])
def test_publishing_failure(pk, loaders, cout, cls, state):
    with pytest.raises(TypeError, match="unhashable"):
        getattr(pk, cls)().__setstate__(state)
    assert cout()[0] == "Retnull\n"


@pytest.mark.parametrize("cls, state", [
    ("TavSprite", tuple(range(16))), ("TavSprite", ()), ("TavSprite", "x" * 17),
    ("TavSprite", None), ("TavSprite", tuple(range(14)) + (None, "n", 1)),
    ("TavSprite", tuple(range(15)) + ("n", [])),
    ("BackgroundData", ("bg_short",)), ("BackgroundData", {"name": 1, "transparent": 2}),
    ("BackgroundData", ("bg", None)),
])
def test_bad_states_are_refused_before_the_loader(pk, loaders, cls, state):
    with pytest.raises(TypeError):
        getattr(pk, cls)().__setstate__(state)
    assert loaders.sprites.calls == [] and loaders.backgrounds.calls == []


def test_state_as_list(pk, loaders):
    sprite = pk.TavSprite()
    sprite.__setstate__(list(range(15)) + ["spr_list", 2])
    assert loaders.sprites.calls[0][1] == ("spr_list", 2) and sprite.load_only_on_use == 14
    del tavapi.spr_list


def test_pickling_holds_no_references(pk, loaders):
    name = "".join(["spr_", "loop"])  # no constant that the code's own names could share
    sprite = sprite_with_frames(pk, name)
    before = sys.getrefcount(name)
    for _ in range(50):
        pickle.loads(pickle.dumps(sprite, 2))
        with pytest.raises(TypeError):
            pk.TavSprite().__setstate__((1, 2))
    loaders.sprites.calls.clear()
    vars(tavapi).pop(name)
    gc.collect()
    assert sys.getrefcount(name) == before
