# Two entry points: `make demo` (install everything, build, run the quickstart)
# and `make test` (every C++ and Python test). The rest are their steps.
#
# Python runs in the checkout's own virtualenv, .venv, made from $(PYTHON):
# nothing is installed into the machine's interpreter.
PYTHON ?= python3
VENV := .venv
PY := $(CURDIR)/$(VENV)/bin/python
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
APT_PACKAGES := g++ cmake ninja-build pkg-config python3-dev python3-venv \
                libzstd-dev libicu-dev libgtest-dev libgmock-dev libbenchmark-dev \
                clang-16 libclang-rt-16-dev protobuf-compiler \
                coinor-cbc coinor-libcoinutils-dev
PIP_PACKAGES := scikit-build-core "numpy>=2.0" pytest protobuf highspy

# The one build tree of the module, the C++ tests and the test-only extension
# _ov_testing: `make install` has scikit-build-core build _ov in it (the
# build-dir setting, passed here only, so a plain pip build of the checkout
# elsewhere never touches it) and `make test` adds the test targets, so the
# core is compiled once for all.
TREE := build/py
# The same with ASan and UBSan, the module included.
ASAN_TREE := build/asan

.PHONY: demo test deps venv install tests-built cpp-test py-test fixed-layout asan fuzz bench clean

demo: install
	$(PY) examples/quickstart.py

test: cpp-test py-test

deps: build/.deps venv

build/.deps:
	$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -qq
	$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(APT_PACKAGES)
	mkdir -p build && touch $@

venv: $(VENV)/.deps

$(VENV)/.deps: build/.deps
	$(PYTHON) -m venv $(VENV)
	$(PY) -m pip install -q $(PIP_PACKAGES)
	touch $@

# Without build isolation, the build tools and NumPy's headers are the
# virtualenv's, at the same paths every time, so a second install (or one
# after a failed build) compiles only what changed. (scikit-build-core clears
# the tree's CMake cache whenever the path of its build environment changes,
# which pip's isolation does on every run: everything would be compiled again.)
install: deps
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install -q --no-build-isolation -C build-dir=$(TREE) .

# The module's tree, reconfigured with the test targets; the tests' Python
# (ctest's independent readers) is the virtualenv's.
tests-built: install
	cmake -S . -B $(TREE) -DOV_BUILD_TESTS=ON -DOV_BUILD_PY_TESTING=ON \
	  -DPython_EXECUTABLE=$(PY) -DPython3_EXECUTABLE=$(PY) >/dev/null
	cmake --build $(TREE) -j $(JOBS)

cpp-test: tests-built
	ctest --test-dir $(TREE) --output-on-failure -j $(JOBS)

# tests/python/build_tree.py puts $(TREE) first on the path: _ov and
# _ov_testing come from the same build.
py-test: tests-built
	$(PY) -m pytest -q tests/python

# Every test once more with address randomisation off, where the system lets
# a process turn it off: the heap and the mappings then lie at the same
# places on every run. A test that holds for most placements but not for all
# (a buffer that holds a whole huge page only where it happens to start), and
# fails at this one, fails on every run here, not on one run in ten.
ARCH := $(shell uname -m)
fixed-layout: tests-built
	@if setarch $(ARCH) -R true 2>/dev/null; then \
	  setarch $(ARCH) -R ctest --test-dir $(TREE) --output-on-failure -j $(JOBS) && \
	  setarch $(ARCH) -R $(PY) -m pytest -q tests/python; \
	else \
	  echo "fixed-layout: this system does not let a process turn off address randomisation; skipped"; \
	fi

# The C++ tests and the whole Python suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, with the module and _ov_testing sanitized too.
# The interpreter is not instrumented: the runtimes the module links are
# preloaded into it (libstdc++ with libasan, so ASan finds the C++ runtime it
# intercepts), and PYTHONMALLOC=malloc lets ASan see every Python object.
# Leaks are checked; the interpreter leaks nothing of its own here, and NumPy's
# import is left out of the check (tests/python/build_tree.py). ASan cannot
# throw std::bad_alloc, so the tests of MemoryError from impossible sizes are
# skipped, and --capture=sys leaves a sanitizer's report on the terminal.
asan: deps
	cmake -S . -B $(ASAN_TREE) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOV_SANITIZE=ON \
	  -DOV_BUILD_TESTS=ON -DOV_BUILD_PYTHON=ON -DOV_BUILD_PY_TESTING=ON \
	  -DPython_EXECUTABLE=$(PY) -DPython3_EXECUTABLE=$(PY) >/dev/null
	cmake --build $(ASAN_TREE) -j $(JOBS)
	ctest --test-dir $(ASAN_TREE) --output-on-failure -j $(JOBS)
	OV_BUILD_TREE=$(ASAN_TREE) PYTHONMALLOC=malloc \
	  LD_PRELOAD="$$(ldd $(ASAN_TREE)/_ov.*.so | awk '/libasan|libstdc\+\+/ {print $$3}' | tr '\n' ' ')" \
	  ASAN_OPTIONS=detect_leaks=1:allocator_may_return_null=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  $(PY) -m pytest -q -p no:cacheprovider --capture=sys tests/python

# Every reader's libFuzzer target under ASan/UBSan, up to JOBS of them at a
# time (never more than the cores), for FUZZ_SECONDS each when there is a core
# per target, less on fewer (fuzz/run_all.sh says how much). clang 16: the
# code needs std::source_location.
FUZZ_SECONDS ?= 30
fuzz: deps
	CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DOV_BUILD_PYTHON=OFF -DOV_BUILD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/fuzz -j $(JOBS)
	FUZZ_JOBS=$(JOBS) fuzz/run_all.sh $(FUZZ_SECONDS)

# The Python benchmarks compare with peers from PyPI, installed here into
# build/bench-peers (never into the machine's packages or the virtualenv); a
# peer that fails to install is skipped by the benchmark.
BENCH_PEERS := pulp dimod pyqubo linopy qiskit-optimization

bench: install
	cmake -S . -B build/bench -G Ninja -DOV_BUILD_PYTHON=OFF -DOV_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build build/bench -j $(JOBS)
	for b in build/bench/*_bench; do $$b; done
	for p in $(BENCH_PEERS); do $(PY) -m pip install -q --target build/bench-peers $$p || true; done
	for b in bench/python/*_bench.py; do OV_BENCH_PEERS=build/bench-peers $(PY) $$b; done

clean:
	rm -rf build
