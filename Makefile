# TAVO: `make run` builds and starts the emulator, `make test` builds both
# targets and runs every test. Both install what they need on Debian 12.

SHELL := /bin/bash
.DEFAULT_GOAL := build
.PHONY: deps build build-native build-windows build-bench build-fuzz test run wineprefix clean format format-check layer-check

DEBIAN_PACKAGES := cmake ninja-build g++ clang libgtest-dev libgmock-dev googletest \
	zlib1g-dev libpng-dev xa65 g++-mingw-w64-x86-64 libz-mingw-w64-dev \
	wine wine64 xvfb xauth imagemagick xdotool bzip2 zip unzip lhasa tar dpkg-dev python3 \
	clang-format-16 flex bison libpcap-dev \
	libavcodec-dev libavformat-dev libavutil-dev libswscale-dev libswresample-dev ffmpeg

JOBS ?= $(shell nproc)
WINEPREFIX := $(CURDIR)/build/wineprefix
WINE_ENV := WINEPREFIX=$(WINEPREFIX) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
# Bounds of each fuzz target's run: short in CI (CI=true), where the targets
# run side by side; FUZZ_SECONDS=60 FUZZ_RUNS=200000 give the longer runs.
FUZZ_SECONDS ?= $(if $(CI),15,60)
FUZZ_RUNS ?= $(if $(CI),50000,200000)

# Installs the Debian packages that are missing (as root or through sudo).
deps:
	@missing=""; for p in $(DEBIAN_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  if [ "$$(id -u)" -eq 0 ]; then sudo=""; \
	  elif command -v sudo >/dev/null; then sudo="sudo"; \
	  else echo "Missing Debian packages:$$missing (run make as root to install them)"; exit 1; fi; \
	  echo "Installing:$$missing"; \
	  $$sudo apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$sudo apt-get install -y -qq $$missing; \
	fi

build: build-native build-windows

build-native: deps
	cmake --preset native >/dev/null
	cmake --build --preset native -j $(JOBS)

build-windows: deps
	sh scripts/build-mingw-libpng.sh
	JOBS=$(JOBS) sh scripts/build-mingw-ffmpeg.sh
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

# The optimised native build the benchmarks are measured with.
build-bench: deps
	cmake --preset bench >/dev/null
	cmake --build --preset bench -j $(JOBS)

# Bounded libFuzzer runs of the file readers (clang).
build-fuzz: deps
	cmake --preset fuzz -DTAVO_FUZZ_SECONDS=$(FUZZ_SECONDS) -DTAVO_FUZZ_RUNS=$(FUZZ_RUNS) >/dev/null
	cmake --build --preset fuzz -j $(JOBS)

# A Wine prefix of our own, made once.
wineprefix: deps
	@if [ ! -f $(WINEPREFIX)/system.reg ]; then \
	  echo "Creating the Wine prefix"; mkdir -p $(WINEPREFIX); \
	  $(WINE_ENV) wineboot -i >/dev/null 2>&1; $(WINE_ENV) wineserver -w; \
	fi

# The tree's C++ sources as clang-format-16 lays them out (.clang-format).
format-check: deps
	@git ls-files '*.cpp' '*.h' | xargs clang-format-16 --dry-run --Werror

format: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format-16 -i

# The include directions of layers.txt, after the checker's own tests.
layer-check: deps
	python3 scripts/check_layers_test.py
	python3 scripts/check_layers.py

# Every stage in turn, each one's time printed at the end (also when one
# fails). The Wine tests that need a screen each have an X screen and a Wine
# prefix of their own, so they run side by side like the others.
test: deps
	@times=""; \
	stage() { \
	  local name=$$1 t0=$$(date +%s) rc; shift; \
	  "$$@"; rc=$$?; \
	  times="$$times$$(printf '  %-14s %5d s' "$$name" $$(( $$(date +%s) - t0 )))\n"; \
	  if [ $$rc -ne 0 ]; then printf "\nStage times (stopped at $$name):\n$$times"; exit $$rc; fi; \
	}; \
	stage format-check $(MAKE) --no-print-directory format-check; \
	stage layer-check $(MAKE) --no-print-directory layer-check; \
	stage build-native $(MAKE) --no-print-directory build-native; \
	stage build-windows $(MAKE) --no-print-directory build-windows; \
	stage build-bench $(MAKE) --no-print-directory build-bench; \
	stage build-fuzz $(MAKE) --no-print-directory build-fuzz; \
	stage wineprefix $(MAKE) --no-print-directory wineprefix; \
	stage test-native ctest --preset native -j $(JOBS); \
	stage test-windows env $(WINE_ENV) ctest --preset windows -j $(JOBS); \
	stage test-fuzz ctest --preset fuzz -j $(JOBS); \
	printf "\nStage times:\n$$times"

# Without a sound card Wine cannot open a sound device, and the program
# would stop at its error box: it then plays into an ALSA null device, paced
# in real time by scripts/sound-clock.py as a sound card would be.
run: build-windows wineprefix
	@if [ -z "$$ALSA_CONFIG_PATH" ] && ! grep -qs '^ *[0-9]' /proc/asound/cards; then \
	  printf 'pcm.!default { type file slave.pcm "null" file "|python3 %s" format "wav" }\npcm.null { type null }\n' \
	    "$(CURDIR)/scripts/sound-clock.py" > build/asound-null.conf; \
	  echo "No sound card: TAVO plays into an ALSA null device (build/asound-null.conf)."; \
	  export ALSA_CONFIG_PATH=$(CURDIR)/build/asound-null.conf; \
	fi; \
	$(WINE_ENV) wine build/windows/tavo.exe $(ARGS)

clean:
	rm -rf build
