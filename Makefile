# Tellavo's front door. Every target installs what it needs first.
#   make run    build and play the game in a window
#   make test   build both builds and run every test
#   make web    build the browser build and serve it on 127.0.0.1:$(PORT)

PORT ?= 8000
JOBS ?= $(shell nproc)
NATIVE_DIR := build/native
WEB_DIR := build/web
export NODE_PATH := /usr/share/nodejs

.PHONY: setup native webdeps web-build run web test bench fuzz soak clean

setup:
	@bash scripts/setup

native: setup
	@cmake -S . -B $(NATIVE_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTELLAVO_WEB_BUILD_DIR=$(CURDIR)/$(WEB_DIR)/web >/dev/null
	@cmake --build $(NATIVE_DIR) -j$(JOBS)

webdeps: setup
	@bash scripts/build-webdeps

web-build: webdeps
	@emcmake cmake -S . -B $(WEB_DIR) -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(WEB_DIR) -j$(JOBS)

run: native
	@./$(NATIVE_DIR)/tellavo

web: web-build
	@python3 scripts/serve-web --port $(PORT) $(WEB_DIR)/web

test: native web-build
	@cd $(NATIVE_DIR) && ctest --output-on-failure -j$(JOBS)

clean:
	@rm -rf build
