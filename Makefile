# make run: install what is missing, build the release binary, run the main job.
# make test: install what is missing, build the dev preset (sanitizers, -Werror), run every test.

JOBS ?= $(shell nproc)

.PHONY: deps run test build-dev build-release bench clean

deps:
	bash scripts/install-deps

build-release: deps
	cmake --preset release
	cmake --build --preset release -j $(JOBS)

run: build-release
	./build/release/src/quorvella --help

build-dev: deps
	cmake --preset dev
	cmake --build --preset dev -j $(JOBS)

test: build-dev
	ctest --preset dev -j $(JOBS)

bench: build-release
	@echo "Benchmarks are in build/release/bench; see bench/README.md"

clean:
	rm -rf build
