"""The documentation: every name of both modules has a reference entry, and every example in the
pages runs against the module under test and prints what the page says."""

import doctest
import inspect
import os
import re

import pygame
import pytest

import tav6
import tavapi
from conftest import ROOT, SCREEN, pelakite

import pelakite_batch
import pelakite_sprites

DOCS = os.path.join(ROOT, "docs")
PAGES = sorted(os.path.relpath(os.path.join(folder, name), DOCS)
               for folder, _, names in os.walk(DOCS) for name in names if name.endswith(".rst"))
MODULES = {"pelakite": pelakite, "pelakite_batch": pelakite_batch,
           "pelakite_sprites": pelakite_sprites}

DIRECTIVE = re.compile(r"^(?P<indent> *)\.\. py:(?P<kind>module|currentmodule|function|class|"
                       r"method|attribute|data):: *(?P<rest>.*)$")


def read(page):
    with open(os.path.join(DOCS, page), encoding="utf-8") as file:
        return file.read()


def documented_names(text):
    """The qualified names that the page's py: directives define. A directive may carry several
    signatures, one a line; a member belongs to the class directive it is indented under."""
    return set(documented_signatures(text))


def documented_signatures(text):
    """{qualified name: its documented signature, the text from "(" on, or None}."""
    names = {}
    module, classes = None, []   # classes: (indent, name) of the open class directives
    lines = text.splitlines()
    for number, line in enumerate(lines):
        match = DIRECTIVE.match(line)
        if not match:
            continue
        indent, kind = len(match["indent"]), match["kind"]
        signatures = [match["rest"]]
        column = line.index("::") + 3
        for following in lines[number + 1:]:
            if following.strip() and following[:column].strip() == "" and \
                    not following.strip().startswith(":"):
                signatures.append(following.strip())
            else:
                break
        if kind in ("module", "currentmodule"):
            module, classes = match["rest"].strip(), []
            continue
        classes = [(i, c) for i, c in classes if i < indent]
        for signature in signatures:
            name = re.match(r"[A-Za-z_][A-Za-z0-9_.]*", signature).group(0)
            owner = classes[-1][1] if classes and kind in ("method", "attribute") else None
            qualified = ".".join(part for part in (module, owner, name) if part)
            names[qualified] = signature[len(name):].strip() or None
            if kind == "class":
                classes.append((indent, name))
    return names


def module_names():
    """Every public function, type and type member (own attributes and methods, dunders aside)
    of both modules, qualified; plus __version__."""
    names = {"pelakite.__version__"}
    for module_name, module in MODULES.items():
        for name in dir(module):
            if name.startswith("__"):
                continue
            names.add("%s.%s" % (module_name, name))
            value = getattr(module, name)
            if isinstance(value, type):
                names.update("%s.%s.%s" % (module_name, name, member) for member in vars(value)
                              if not member.startswith("__"))
    return names


def test_every_name_has_a_reference_entry():
    documented = set().union(*(documented_names(read(page)) for page in PAGES))
    missing = module_names() - documented
    assert not missing, "no reference entry for: %s" % ", ".join(sorted(missing))
    unknown = {name for name in documented - module_names()
               if name.split(".")[0] in MODULES}
    assert not unknown, "entries for names the modules do not have: %s" % sorted(unknown)


def module_object(qualified):
    module, *path = qualified.split(".")
    value = MODULES[module]
    for part in path:
        value = getattr(value, part)
    return value


def test_reference_signatures_are_the_modules():
    """Where the module reports a signature, the entry shows that one (a method without its
    self); a callable without one (pelakite_batch's) is given by its docstring's first words."""
    documented = {}
    for page in PAGES:
        documented.update(documented_signatures(read(page)))
    wrong = []
    for qualified, shown in sorted(documented.items()):
        value = module_object(qualified)
        if shown is None or not callable(value):
            continue
        try:
            actual = str(inspect.signature(value)).replace("(self, /)", "()")
            actual = actual.replace("(self, ", "(")
        except ValueError:
            actual = value.__doc__.split(":")[0][len(value.__name__):]
        if shown.replace(" ", "") != actual.replace(" ", ""):
            wrong.append("%s%s, the module says %s" % (qualified, shown, actual))
    assert not wrong, "\n".join(wrong)


def test_the_name_finder_reads_nested_and_grouped_entries():
    text = """
.. py:module:: pelakite

.. py:function:: f(a, /)
.. py:class:: T()

   .. py:attribute:: x
                     y

   .. py:method:: m(self, /)

.. py:data:: d
"""
    assert documented_names(text) == {"pelakite.f", "pelakite.T", "pelakite.T.x",
                                      "pelakite.T.y", "pelakite.T.m", "pelakite.d"}


# Python shown in a page is either an example run here (">>>") or a file of examples/ that
# test_examples.py runs; a plain literal Python block would go untested.
UNTESTED_BLOCK = re.compile(r"^\s*\.\. (code-block|code|sourcecode):: *(python|py|python3|pycon)\s*$",
                            re.MULTILINE)


@pytest.mark.parametrize("page", PAGES)
def test_page_shows_no_untested_python(page):
    assert not UNTESTED_BLOCK.search(read(page))
    for include in re.findall(r"\.\. literalinclude:: *(\S+)", read(page)):
        assert include.startswith("/examples/") and include.endswith(".py"), include
        assert os.path.exists(os.path.join(ROOT, include.lstrip("/")))


def page_examples(page):
    parser = doctest.DocTestParser()
    return parser.get_doctest(read(page), {}, page, page, 0)


EXAMPLE_PAGES = [page for page in PAGES if page_examples(page).examples]


def test_the_pages_have_examples():
    assert {"conventions.rst", "reference/drawing.rst", "reference/particles.rst"} <= \
        set(EXAMPLE_PAGES)


@pytest.mark.parametrize("page", EXAMPLE_PAGES)
def test_page_examples(page, screen):
    """Each page's examples, in a namespace of their own that sees the started engine."""
    test = page_examples(page)
    test.globs = {"pelakite": pelakite, "pelakite_batch": pelakite_batch,
                  "pelakite_sprites": pelakite_sprites, "pygame": pygame,
                  "screen": SCREEN, "tav6": tav6, "tavapi": tavapi}
    saved_threads = pelakite_batch.threads()
    saved_room, saved_props = tavapi.room, (tavapi.py_draw_props.color,
                                            tavapi.py_draw_props.alpha)
    runner = doctest.DocTestRunner(optionflags=doctest.ELLIPSIS | doctest.NORMALIZE_WHITESPACE)
    failures = []
    try:
        runner.run(test, out=failures.append, clear_globs=True)
    finally:
        tavapi.room = saved_room
        tavapi.py_draw_props.color, tavapi.py_draw_props.alpha = saved_props
        pelakite_batch.set_threads(saved_threads)
    assert runner.failures == 0, "".join(failures)
