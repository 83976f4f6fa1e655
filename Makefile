# pelakite: `make test` sets up a fresh Debian 12 machine, builds and runs every test.
PYTHON     ?= /usr/bin/python3
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= 4
PACKAGES   := g++ meson ninja-build pkg-config python3-dev python3-pygame python3-pytest \
              python3-numpy libsdl2-dev libsdl2-gfx-dev libgtest-dev libgmock-dev libbenchmark-dev \
              python3-mesonpy python3-build python3-installer python3-venv python3-pip python3-mypy \
              python3-matplotlib xvfb xdotool imagemagick
# Another apt process may hold the package manager's locks for a while: wait for it (apt-get
# update's lists lock takes no timeout, so the update is retried instead).
APT        := apt-get -o DPkg::Lock::Timeout=300

ASAN_LIB   := $(shell g++ -print-file-name=libasan.so 2>/dev/null)
SANITIZER_ENV := LD_PRELOAD=$(ASAN_LIB) PYTHONMALLOC=malloc \
  ASAN_OPTIONS=detect_leaks=0:halt_on_error=1:abort_on_error=1 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
PYTEST_ENV := SDL_VIDEODRIVER=dummy PYGAME_HIDE_SUPPORT_PROMPT=1 SDL_AUDIODRIVER=disk PYTHONDONTWRITEBYTECODE=1
PYTEST_ARGS := -q -rs -p no:cacheprovider

# The virtual environment the Python tests run in, with the wheel installed.
VENV       := $(BUILD)/venv
VENV_PY    := $(VENV)/bin/python

.PHONY: all deps build asan-build native-test wheel install-venv python-test stubtest asan-test \
        test bench demo clean

all: build

deps:
	@missing=""; for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=$$( [ "$$(id -u)" = 0 ] || echo sudo ); \
	  tries=0; until $$SUDO $(APT) update -qq; do \
	    tries=$$((tries + 1)); [ $$tries -lt 20 ] || exit 1; \
	    echo "apt-get update failed (another apt process may hold the lists lock): retrying"; sleep 15; \
	  done; \
	  DEBIAN_FRONTEND=noninteractive $$SUDO $(APT) install -y -qq $$missing; \
	fi

$(BUILD)/meson-private/coredata.dat:
	meson setup $(BUILD) -Dpython=$(PYTHON) >/dev/null

build: deps $(BUILD)/meson-private/coredata.dat
	meson compile -C $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/meson-private/coredata.dat:
	meson setup $(ASAN_BUILD) -Dpython=$(PYTHON) -Db_sanitize=address,undefined \
	  -Dnative_tests=disabled -Dbenchmarks=disabled >/dev/null

asan-build: deps $(ASAN_BUILD)/meson-private/coredata.dat
	meson compile -C $(ASAN_BUILD) -j $(JOBS)

native-test: build
	meson test -C $(BUILD) --print-errorlogs --num-processes $(JOBS)

# The wheel as a user builds it, and a fresh environment that sees Debian's pygame and numpy.
wheel: deps
	rm -rf $(BUILD)/dist
	$(PYTHON) -m build --no-isolation --wheel --outdir $(BUILD)/dist \
	  -Cbuilddir=$(abspath $(BUILD))/wheel-build .

install-venv: wheel
	rm -rf $(VENV)
	$(PYTHON) -m venv --system-site-packages $(VENV)
	$(VENV_PY) -m pip install -q --no-index --no-build-isolation $(BUILD)/dist/pelakite-*.whl

python-test: install-venv
	cd $(BUILD) && $(PYTEST_ENV) venv/bin/python -c \
	  "import importlib.metadata as m, pelakite; assert m.version('pelakite') == pelakite.__version__"
	$(PYTEST_ENV) $(VENV_PY) -m pytest $(PYTEST_ARGS) tests/python

# mypy reads no single-module stub from site-packages, so it is given the installed copy.
stubtest: install-venv
	rm -rf $(BUILD)/stubs && mkdir -p $(BUILD)/stubs
	cp $$($(VENV_PY) -c "import sysconfig; print(sysconfig.get_path('platlib'))")/pelakite.pyi \
	  $(BUILD)/stubs/
	cd $(BUILD) && $(PYTEST_ENV) MYPYPATH=stubs venv/bin/python -m mypy.stubtest pelakite \
	  --allowlist $(abspath python/stubtest-allowlist.txt)

asan-test: asan-build
	$(PYTEST_ENV) $(SANITIZER_ENV) PELAKITE_BUILD=$(ASAN_BUILD)/python \
	  $(PYTHON) -m pytest $(PYTEST_ARGS) tests/python

test: native-test python-test stubtest asan-test

# Every benchmark through bench/harness.py: tables, then JSON and PNG plots in $(BUILD)/bench.
bench: build
	$(PYTEST_ENV) $(PYTHON) bench/run.py --build $(BUILD)

# The demo game: headless for a few hundred frames (a contact sheet and the frame timings), or
# in a window with `make demo WINDOW=1` where a display exists. SCENE=stress: the 1080p scene.
DEMO_FRAMES ?= 300
SCENE ?= game
demo: build
	@if [ -n "$(WINDOW)" ]; then PYGAME_HIDE_SUPPORT_PROMPT=1 PELAKITE_BUILD=$(BUILD)/python \
	  $(PYTHON) demo/run.py --scene $(SCENE) --window; else $(PYTEST_ENV) \
	  PELAKITE_BUILD=$(BUILD)/python $(PYTHON) demo/run.py --scene $(SCENE) \
	  --frames $(DEMO_FRAMES) --sheet $(BUILD)/demo/contact_sheet_$(SCENE).png; fi

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) dist
