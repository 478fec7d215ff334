# make run: install what is missing, build the release binary, run the main job.
# make test: install what is missing, build the dev preset (sanitizers, -Werror), run every test.

JOBS ?= $(shell nproc)
# ctest counts a test as two slots, one that mostly waits as one (tests/CMakeLists.txt,
# QV_WAITING_TESTS). Two slots a job plus four: at most two busy suites more than there are jobs, as
# several spend part of their time waiting (a child process, a browser, a paced audio file) and the
# bounds of every test allow for a busy machine; the waiting ones fill the rest. Six busy suites at
# a time on two cores starved the timing-sensitive suites of a loaded machine (bench/README.md,
# "Build and CI", fifteenth round).
TEST_JOBS ?= $(shell echo $$(( 2 * ($(JOBS) + 2) )))

.PHONY: deps run test build-dev build-release bench clean

deps:
	bash scripts/install-deps

build-release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

# With a display the application opens. Without one it goes live headless on the local network,
# taking its speech from the sample talk the build speaks, in English with Spanish and Catalan
# captions; the join link is printed and the run lasts until it is interrupted.
QUORVELLA_BIN := ./build/release/src/quorvella
# The speech of a live talk: the sample talk; `make run AUDIO_FILE=` listens to the microphone instead.
AUDIO_FILE ?= $(CURDIR)/build/release/data/sample-talk.wav

run: build-release
	@if [ -n "$(AUDIO_FILE)" ]; then \
	  export QUORVELLA_AUDIO_FILE="$(AUDIO_FILE)"; speech="the sample talk $(AUDIO_FILE)"; \
	else \
	  unset QUORVELLA_AUDIO_FILE; speech="the microphone"; \
	fi; \
	export QUORVELLA_LINK=local QUORVELLA_LOCALE=en-US QUORVELLA_TARGETS=es,ca; \
	if [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  echo "Opening Quorvella; Presenter > Go live (Ctrl+Shift+L) goes live with speech from $$speech"; \
	  exec $(QUORVELLA_BIN); \
	else \
	  echo "No display: going live headless, speech from $$speech (Ctrl-C ends it)"; \
	  exec $(QUORVELLA_BIN) --autolive; \
	fi

build-dev: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

test: build-dev
	ctest --preset dev -j $(TEST_JOBS)

bench: build-release
	bash scripts/install-deps --bench
	@echo "Benchmarks are in build/release/bench; see bench/README.md"

clean:
	rm -rf build
