"""The shared object exports exactly the native interface, and nothing else of its own."""

import subprocess

import pytest

# Exported names by area; each area adds its own.
EXPORTS = {
    "host": ["invoke", "invoke_4", "PushSelf", "PopSelf", "GetFirstInstance",
             "Game_Sequence_Index", "Game_Sequence_Index_F", "Game_Sequence_Index_S", "seqi",
             "Truth", "Object_AsInt_richcompare", "Object_AsInt_compare", "membertuple",
             "load_membertuple", "color_as_int"],
    "diagnostics": ["dump", "crasher", "debug_log", "debug"],
    "resources": ["flip_v", "flip_h", "flip_vh", "clone_surface", "RGBA_copy",
                  "sprite_scalecache_add"],
    "particles": ["CParticle_step_low", "CParticle_reset_velocities", "particle_render_low"],
    "entry": ["PyInit_pelakite"],
    "pixels": ["multalpha", "blend", "interpolate_unformatted", "color_for_format",
               "interpolate_fmt", "DesiredAlpha", "DesiredTint_type", "DesiredTint_part_tav",
               "blend_mode_flatten", "Translucentify", "Tint_Surface", "satusub",
               "subtractor_for", "startptr_for", "satusub_head", "satusub_body",
               "additive_blit", "flagged_blit"],
}
LINKER_SYMBOLS = {"_edata", "_end", "__bss_start", "_init", "_fini"}


def test_exported_names(pk):
    try:
        listing = subprocess.run(["nm", "-D", "--defined-only", pk.__file__],
                                 capture_output=True, text=True, check=True).stdout
    except FileNotFoundError:
        pytest.fail("nm is not installed (binutils, which g++ brings)")
    names = {line.split()[-1] for line in listing.splitlines() if line.strip()}
    # Sanitizer builds add their runtime's hooks; only the module's own names count there.
    names = {n for n in names if not n.startswith(("__asan", "__ubsan", "__sanitizer", "__odr_asan"))}
    expected = {name for group in EXPORTS.values() for name in group}
    assert names - LINKER_SYMBOLS == expected
