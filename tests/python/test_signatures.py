"""Signatures of the module's functions, types and methods, and the docstrings they keep."""

import inspect
import types

import pytest

import pelakite

# Each callable's docstring as Python shows it: the signature lines in front of it are Python's.
DOCSTRINGS = {
    "breakable": "A hook for GDB.",
    "fast_draw_gradient_v": "Draw a vertical gradient, with alpha blending.",
    "fast_draw_gradients_vc": "Draw a vertical translucent gradient, then fill translucently.",
    "fast_draw_gradients_vv": "Draw two vertical translucent gradients.",
    "fast_draw_gradients_vcv":
        "Draw a vertical gradient, a constant, and another vgrad, each alphablent.",
    "fast_draw_gradients_vcvvc": "More complex gradients.",
    "fast_draw_rectangle_color":
        "Draw a rectangle with a colour at each corner, filled or outlined.",
    "draw_rectangle": "Draw a rectangle.",
    "fill_translucent": "Draw a rectangle, possibly with alpha blending.",
    "init_subsystems": "Initialize the subsystem variables.",
    "CParticle_new": "Create a new particle.",
    "CParticle_new_size_color": "Create a new particle of a given size and color.",
    "CParticle_step": "Per-particle step function.",
    "CParticle_dec_ttl": "Decrement the particle TTL and return the new value.",
    "CParticle_dec_ttl_and_render":
        "Decrement the particle TTL and render if the particle still should exist.",
    "CParticle_attach_beancounter": ("Attach a beancounter to the particle.  The beancounter will "
                                     "be increased.  Destroying the particle will decrease it.  If "
                                     "there is a preexisting beancounter, it will be decreased."),
    "CParticle_type_cache_clear": "Remove cache of prerendered particle surfaces for this type.",
    "flip_vh": "Flip a surface.",
    "flip_v": "Flip a surface.",
    "flip_h": "Flip a surface.",
    "part_type_alpha2": "Set start and end alphas, linear interpolation.",
    "part_type_alpha3": "Set start/half/end alphas.",
    "part_type_blend": "Set particle blend mode flag.",
    "part_type_color3": "Lowlevel color3 implementation.  Expects ints.",
    "part_type_create": "Create a new particle type and return its handle.",
    "part_type_direction": "Set the direction min/max/incr/wiggle.",
    "part_type_gravity": "Set the gravity strength and angle.",
    "part_type_life": "Set the particle minimum and maximum lifespan in frames.",
    "part_type_orientation":
        "Set the orientation min/max/incr/wiggle/relativity for this particle type.",
    "part_type_scale": "Set the x and y scale factors for the particle type.",
    "part_type_shape": "Set the shape of a particle type.",
    "part_type_size": "Set min/max/incr/wiggle for particle size.",
    "part_type_speed": "Set min/max/incr/wiggle por particle speed.",
    "part_type_sprite": "Set particle type to use a sprite/animated/stretched/random",
    "rotoscale": "Rotate and scale a Pygame surface; return a new Pygame surface.",
    "scale": "Scale a Pygame surface.",
    "set_SDL_screen": "Register the pygame Surface of the display as the drawing target.",
    "RegisterInstancesDict": "Store data for InstanceList.",
    "TavSprite_from_surface": "Create a new TavSprite from a Pygame surface.",
    "Room_Draw": "Draw the current room.",
    "draw_sprite_ext": "Draw a sprite.",
    "TavVar": "Tav-compatible magical variable",
    "TavSprite": "Tav-compatible sprites.",
    "TavSprite.__reduce__": None,
    "TavSprite.__setstate__": "Unpickler",
    "BackgroundData": "Tav-compatible backgrounds.",
    "BackgroundData.__reduce__": None,
    "BackgroundData.__setstate__": "Unpickler",
    "RoomTileData": "Tav-compatible room tile entries.",
    "RoomTileData.__reduce__": None,
    "RoomTileData.__setstate__": None,
    "InstanceList": "InstanceList",
    "InstanceList.append": "Add an instance",
    "InstanceList.remove": "Remove an instance.",
    "InstanceList.insert": "Insert an instance into the list.",
    "InstanceList.__reduce__": None,
    "InstanceList.__setstate__": None,
    "TavRoom": "Tav-compatible backgrounds.",
    "TavRoom.__reduce__": None,
    "TavRoom.__setstate__": None,
    "TavRoom.Compile": None,
    "TavRoom.Create": None,
    "TavRoom.InitializeBackgrounds": None,
    "TavRoom.AddInstance": None,
    "TavRoom.AddDrawnInstance": None,
    "TavRoom.ResortDrawnObjects": None,
    "TavRoom.SetBackgroundIndex": None,
    "TavRoom.StepAlarms": None,
    "TavRoom.MoveInstances": None,
    "TavRoom.HandleCollisions": None,
    "TavRoom.StepEvents": None,
    "TavRoom.DrawBackgrounds": None,
    "TavRoom.RenderBackground": None,
    "TavRoom.Leave": None,
    "TavRoom.MouseButtonDown": None,
    "TavRoom.MouseButtonUp": None,
    "TavRoom.HandleKeyrelease": None,
    "TavRoom.HandleKeypress": None,
    "Floatlist8": "A list of 8 floats.",
    "Floatlist8.__reduce__": None,
    "Floatlist8.__setstate__": None,
    "Beancounter": "A counter.",
}


def lookup(name):
    obj = pelakite
    for part in name.split("."):
        obj = getattr(obj, part)
    return obj


def public_callables():
    """Every function, type and type method that the module publishes."""
    names = []
    for name, value in vars(pelakite).items():
        if name.startswith("__"):
            continue
        names.append(name)
        if isinstance(value, type):
            names += [name + "." + attr for attr, member in vars(value).items()
                      if isinstance(member, types.MethodDescriptorType)]
    return names


def test_every_callable_is_in_the_table():
    assert public_callables() == list(DOCSTRINGS)


@pytest.mark.parametrize("name, doc", DOCSTRINGS.items())
def test_signature_and_unchanged_docstring(name, doc):
    obj = lookup(name)
    assert obj.__doc__ == doc
    signature = inspect.signature(obj)
    if isinstance(obj, types.BuiltinFunctionType):
        assert all(p.kind is p.POSITIONAL_ONLY for p in signature.parameters.values()
                   if p.kind is not p.VAR_POSITIONAL), signature


@pytest.mark.parametrize("function, parameters", [
    (pelakite.fill_translucent, "(surface, x1, y1, x2, y2, color, alpha, /)"),
    (pelakite.draw_rectangle, "(x1, y1, x2, y2, outline=0.0, /)"),
    (pelakite.TavSprite_from_surface, "(surface, name=None, /)"),
    (pelakite.CParticle_dec_ttl_and_render, "(particle, xoffset, yoffset, /)"),
    (pelakite.part_type_create, "()"),
    (pelakite.TavVar, "(value, /)"),
    (pelakite.TavRoom, "()"),
    (pelakite.TavRoom.SetBackgroundIndex, "(self, index, background, /)"),
    (pelakite.InstanceList.insert, "(self, index, instance, /)"),
])
def test_signatures_as_the_engine_calls(function, parameters):
    assert str(inspect.signature(function)) == parameters


@pytest.mark.parametrize("call", [
    lambda: pelakite.draw_rectangle(1.0, 2.0, 3.0),
    lambda: pelakite.fill_translucent(None, 0, 0, 1, 1, 0, 0, 0),
    lambda: pelakite.TavRoom().SetBackgroundIndex(0),
])
def test_signatures_count_what_the_call_takes(call):
    # The signature and the parser agree on how many arguments there are.
    with pytest.raises(TypeError):
        call()
