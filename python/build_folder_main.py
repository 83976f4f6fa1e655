# Copied to the root of the build folder: `python3 -m build` run in the source tree by an
# interpreter without the `build` package finds the folder build/ instead, and lands here.
import sys

sys.exit("%s has no `build` package: the folder build/ here is the project's build output, not "
         "the package.\nBuild with Debian's Python and its python3-build and python3-mesonpy:\n"
         "  /usr/bin/python3 -m build --no-isolation --wheel" % sys.executable)
