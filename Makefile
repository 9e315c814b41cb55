# Tellavo's front door. Every target installs what it needs first.
#   make run    build and play the game in a window
#   make test   build both builds and run every test
#   make web    build the browser build and serve it on 127.0.0.1:$(PORT)
#   make web-dist  write the browser build into $(DIST), for any static web host
#   make windows  cross-build build/windows/Tellavo-<version>-win64.zip
#   make deb    build build/deb/tellavo_<version>_amd64.deb
#   make bench  measure frame times, CPU, start-up, memory and the browser build against their budgets
#   make hub    build the centre hub and serve it on SQLite in $(HUB_DATA), on http://127.0.0.1:8765/

PORT ?= 8000
DIST ?= build/web-dist
JOBS ?= $(shell nproc)
NATIVE_DIR := build/native
WEB_DIR := build/web
WINDOWS_DIR := build/windows
DEB_DIR := build/deb
HUB_DATA ?= build/hub-data
export NODE_PATH := /usr/share/nodejs
# The Python that CMake found for the build in $(1) (the first with fontTools), read from its cache.
python_of = "$$(sed -n 's/^Python3_EXECUTABLE:[A-Z]*=//p' $(1)/CMakeCache.txt)"

.PHONY: setup native webdeps web-build windeps windows deb run web web-dist test bench fuzz soak kill hub clean

setup:
	@bash scripts/setup

native: setup
	@cmake -S . -B $(NATIVE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELLAVO_WEB_BUILD_DIR=$(CURDIR)/$(WEB_DIR)/web \
	  -DTELLAVO_WINDOWS_BUILD_DIR=$(CURDIR)/$(WINDOWS_DIR) -DTELLAVO_DEB_DIR=$(CURDIR)/$(DEB_DIR) >/dev/null
	@cmake --build $(NATIVE_DIR) -j$(JOBS)

webdeps: setup
	@bash scripts/build-webdeps

web-build: webdeps
	@emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(WEB_DIR) -j$(JOBS)

windeps: setup
	@bash scripts/build-windeps

windows: windeps
	@cmake -S . -B $(WINDOWS_DIR) -DCMAKE_TOOLCHAIN_FILE=$(CURDIR)/cmake/mingw-w64.cmake -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(WINDOWS_DIR) -j$(JOBS)

deb: web-build
	@JOBS=$(JOBS) bash scripts/build-deb

run: native
	@./$(NATIVE_DIR)/tellavo

# The hub alone, on its embedded SQLite; `make hub HUB_ARGS="--listen 127.0.0.1:9000"` for more.
hub: setup
	@cmake -S . -B $(NATIVE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(NATIVE_DIR) -j$(JOBS) --target tellavo-hub
	@./$(NATIVE_DIR)/hub/tellavo-hub --data $(HUB_DATA) $(HUB_ARGS)

web: web-build
	@$(call python_of,$(WEB_DIR)) scripts/serve-web --port $(PORT) $(WEB_DIR)/web

web-dist: web-build
	@$(call python_of,$(WEB_DIR)) scripts/web-dist $(WEB_DIR)/stage $(DIST)

# Ends with each browser engine's cases, one line a case, skips with their reason.
test: native web-build windows deb
	@rm -rf $(NATIVE_DIR)/browser-engines
	@cd $(NATIVE_DIR) && ctest --output-on-failure -j$(JOBS); status=$$?; \
	  cat browser-engines/*.txt 2>/dev/null; exit $$status

# A Release build of its own; the browser rows need make web-build first.
bench: setup
	@cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DTELLAVO_BENCH=ON >/dev/null
	@cmake --build build/bench -j$(JOBS) --target tellavo tellavo_frame_bench tellavo_play_game tellavo_progress_bench \
	  tellavo_bare_window tellavo-hub tellavo_hub_load
	@TELLAVO_PYTHON=$(call python_of,build/bench) $(call python_of,build/bench) bench/run-bench build/bench

# Long forms, under AddressSanitizer and UndefinedBehaviorSanitizer (fuzz) and
# LeakSanitizer (soak, which also watches resident memory).
fuzz: setup
	@cmake -S . -B build/asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELLAVO_SANITIZE=ON >/dev/null
	@cmake --build build/asan -j$(JOBS) --target tellavo_fuzz
	@LSAN_OPTIONS=suppressions=$(CURDIR)/tests/fuzz/lsan.supp SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./build/asan/tellavo_fuzz --seed $${SEED:-20261218} --events $${EVENTS:-1000000}

soak: setup
	@cmake -S . -B build/lsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELLAVO_LEAK_CHECK=ON >/dev/null
	@cmake --build build/lsan -j$(JOBS) --target tellavo_soak
	@LSAN_OPTIONS=suppressions=$(CURDIR)/tests/fuzz/lsan.supp SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy ./build/lsan/tellavo_soak --frames $${FRAMES:-216000}

# SIGKILL at 200 random moments of play and recovery; every session must leave one row.
kill: native
	@$(call python_of,$(NATIVE_DIR)) tests/fuzz/kill_test.py $(NATIVE_DIR)/tellavo_kill_player --kills $${KILLS:-200} --seed $${SEED:-20261218}

clean:
	@rm -rf build
