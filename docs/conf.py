# Sphinx configuration of pelakite's documentation; `make docs` builds it into build/docs/html.
import os
import re

project = "pelakite"
author = "pelakite's developers"

# The version is the package's, read from meson.build so that the pages need no build of their own.
_root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
for _candidate in (_root, os.environ.get("PELAKITE_SOURCE", "")):
    _meson = os.path.join(_candidate, "meson.build")
    if os.path.exists(_meson):
        with open(_meson, encoding="utf-8") as _file:
            release = re.search(r"version:\s*'([^']+)'", _file.read()).group(1)
        break
else:
    release = "unknown"
version = release

extensions = []
html_theme = "sphinx_rtd_theme"
html_title = "pelakite %s" % release
exclude_patterns = ["_build"]
default_role = "literal"
primary_domain = "py"
highlight_language = "python3"

# Signatures name Python's and pygame's own types; their documentation is not part of this build.
nitpick_ignore_regex = [
    (r"py:(class|exc|obj)", r"(int|float|str|bool|object|list|tuple|dict|None|"
                            r"TypeError|ValueError|SystemError|RuntimeError|AttributeError|"
                            r"IndexError|OverflowError|pygame\.\w+)"),
]
