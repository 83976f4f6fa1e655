"""mypy on a game script, with the installed wheel and no MYPYPATH: the stub is found, every
pygame Surface is a surface, and a wrong argument is reported on its line."""

import os
import re
import subprocess
import sys
import textwrap

import pytest

# Every surface that reaches pelakite in a game: the display, a plain Surface, what pygame's
# own functions return. None of these lines may be reported.
GAME = textwrap.dedent("""\
    import pygame
    import pelakite
    import pelakite_batch
    import pelakite_sprites

    screen = pygame.display.set_mode((320, 240))
    sprite: pygame.Surface = pygame.Surface((8, 8), pygame.SRCALPHA)
    tile = pygame.transform.scale(sprite, (16, 16)).convert_alpha()
    pelakite.set_SDL_screen(screen)
    pelakite.fill_translucent(screen, 0, 0, 10, 10, screen.map_rgb((255, 0, 0)), 128)
    pelakite.fast_draw_gradient_v(sprite, 0, 0, 8, 8, 0xFF0000, 0x0000FF, 255)
    turned = pelakite.rotoscale(tile, 1.5, 1.5, 30.0)
    pelakite.flip_h(screen.subsurface((0, 0, 4, 4)))
    spr = pelakite.TavSprite_from_surface(turned, "ship")
    room = pelakite.TavRoom()
    pelakite.Room_Draw(room, screen)
    ptype = pelakite.part_type_create()
    pelakite.part_type_shape(ptype, sprite)
    particle = pelakite.CParticle_new(ptype, 10.0, 20.0)
    lives: int = pelakite.CParticle_dec_ttl(particle)
    alive = pelakite_batch.render([particle], 0, 0)
    pelakite_batch.set_threads(2, min_pixels=0)
    prepared = pelakite_sprites.scalecache_add(spr, (0, 16), 0, 16, 16, 30, 0, 0xFFFFFF, 255, 0)
    pelakite_sprites.draw_sprite_ext(spr, 0, 10.0, 20, 1.5, -1.5, 30.0, 0xFFFFFF, 0.5)
    pelakite_sprites.draw_sprite_ext(None, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1)
    reveal_type(turned)
    reveal_type(spr)
    reveal_type(particle)
    reveal_type(alive)
    reveal_type(prepared)
    """)
REVEALED = ['"pygame.surface.Surface"', '"pelakite.TavSprite"', '"pelakite.ParticleHandle"',
            '"builtins.list[pelakite.ParticleHandle]"', '"pygame.surface.Surface"']

# (planted line, what mypy must say about it)
WRONG = [
    ("pelakite.fill_translucent(screen, 0, 0, 10, 10, 'red', 128)",
     r'Argument 6 to "fill_translucent" has incompatible type "str"'),
    ("pelakite.set_SDL_screen(pygame.Rect(0, 0, 4, 4))",
     r'Argument 1 to "set_SDL_screen" has incompatible type "Rect"'),
    ("pelakite.CParticle_step(ptype)",
     r'Argument 1 to "CParticle_step" has incompatible type "ParticleTypeHandle"'),
    ("pelakite.scale(sprite, 2.0)", r'Too few arguments for "scale"'),
    ("name: str = pelakite.CParticle_dec_ttl(particle)", r'Incompatible types in assignment'),
    ("pelakite_batch.render(particle, 0, 0)",
     r'Argument 1 to "render" has incompatible type "ParticleHandle"'),
    ("pelakite_sprites.scalecache_add(sprite, 'k', 0, 16, 16, 0, 0, 0, 255, 0)",
     r'Argument 1 to "scalecache_add" has incompatible type "Surface"'),
    ("pelakite_sprites.draw_sprite_ext(sprite, 0, 0, 0, 1, 1, 0, 0xFFFFFF, 1.0)",
     r'Argument 1 to "draw_sprite_ext" has incompatible type "Surface"'),
]


def mypy(tmp_path, source):
    script = tmp_path / "game.py"
    script.write_text(source)
    env = {k: v for k, v in os.environ.items() if k not in ("MYPYPATH", "PYTHONPATH")}
    run = subprocess.run([sys.executable, "-m", "mypy", "--no-incremental", "--strict",
                          "--no-error-summary", "--show-error-codes", "game.py"],
                         cwd=tmp_path, env=env, capture_output=True, text=True, timeout=300)
    assert not run.stderr, run.stderr
    notes, errors = [], []
    for line in run.stdout.splitlines():
        m = re.match(r"game\.py:(\d+): (note|error): (.*)", line)
        assert m, run.stdout
        (notes if m[2] == "note" else errors).append((int(m[1]), m[3]))
    return notes, errors


def test_game_script_is_typed_from_the_installed_stub(tmp_path):
    notes, errors = mypy(tmp_path, GAME)
    assert errors == []
    assert [text for _, text in notes] == ["Revealed type is %s" % t for t in REVEALED]


@pytest.mark.parametrize("line, message", WRONG, ids=[w[0] for w in WRONG])
def test_wrong_argument_is_reported(tmp_path, line, message):
    source = GAME + line + "\n"
    _, errors = mypy(tmp_path, source)
    assert len(errors) == 1, errors
    assert errors[0][0] == source.count("\n")
    assert re.search(message, errors[0][1]), errors
