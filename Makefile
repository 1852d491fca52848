# TAVO: `make run` builds and starts the emulator, `make test` builds both
# targets and runs every test. Both install what they need on Debian 12.

SHELL := /bin/bash
.DEFAULT_GOAL := build
.PHONY: deps build build-native build-windows build-fuzz test run wineprefix clean format format-check layer-check

DEBIAN_PACKAGES := cmake ninja-build g++ clang libgtest-dev libgmock-dev googletest \
	zlib1g-dev libpng-dev xa65 g++-mingw-w64-x86-64 libz-mingw-w64-dev \
	wine wine64 xvfb xauth imagemagick xdotool bzip2 zip unzip lhasa tar dpkg-dev python3 \
	clang-format-16

JOBS ?= $(shell nproc)
WINEPREFIX := $(CURDIR)/build/wineprefix
WINE_ENV := WINEPREFIX=$(WINEPREFIX) WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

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
	cmake --preset windows >/dev/null
	cmake --build --preset windows -j $(JOBS)

# Bounded libFuzzer runs of the file readers (clang).
build-fuzz: deps
	cmake --preset fuzz >/dev/null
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

test: format-check layer-check build build-fuzz wineprefix
	ctest --preset native -j $(JOBS)
	$(WINE_ENV) ctest --preset windows -j 4
	ctest --preset fuzz

run: build-windows wineprefix
	$(WINE_ENV) wine build/windows/tavo.exe $(ARGS)

clean:
	rm -rf build
