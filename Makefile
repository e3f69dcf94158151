# Two entry points: `make demo` (install everything, build, run the quickstart)
# and `make test` (every C++ and Python test). The rest are their steps.
PYTHON ?= python3
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
APT_PACKAGES := g++ cmake ninja-build pkg-config libzstd-dev libicu-dev \
                libgtest-dev libgmock-dev libbenchmark-dev \
                clang-16 libclang-rt-16-dev protobuf-compiler \
                coinor-cbc coinor-libcoinutils-dev
PIP_PACKAGES := scikit-build-core numpy pytest protobuf highspy

.PHONY: demo test deps install cpp-test py-test asan fuzz bench clean

demo: install
	$(PYTHON) examples/quickstart.py

test: cpp-test py-test

deps: build/.deps

build/.deps:
	$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -qq
	$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $(APT_PACKAGES)
	$(PYTHON) -m pip install -q $(PIP_PACKAGES)
	mkdir -p build && touch $@

install: deps
	$(PYTHON) -m pip install -q --no-build-isolation .

cpp-test: deps
	cmake -S . -B build/cpp -G Ninja -DOV_BUILD_PYTHON=OFF -DOV_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/cpp -j $(JOBS)
	ctest --test-dir build/cpp --output-on-failure -j $(JOBS)

# The test-only extension _ov_testing is built here (and by tests/python/conftest.py
# when missing); it is never installed.
py-test: install
	cmake -S . -B build/py-testing -G Ninja -DOV_BUILD_PYTHON=OFF -DOV_BUILD_PY_TESTING=ON \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPython_EXECUTABLE=$$(command -v $(PYTHON))
	cmake --build build/py-testing -j $(JOBS)
	$(PYTHON) -m pytest -q tests/python

asan: deps
	cmake -S . -B build/asan -G Ninja -DOV_BUILD_PYTHON=OFF -DOV_BUILD_TESTS=ON -DOV_SANITIZE=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/asan -j $(JOBS)
	ctest --test-dir build/asan --output-on-failure -j $(JOBS)

# Every reader's libFuzzer target under ASan/UBSan, FUZZ_SECONDS each, run
# side by side. clang 16: the code needs std::source_location.
FUZZ_SECONDS ?= 30
fuzz: deps
	CXX=clang++-16 cmake -S . -B build/fuzz -G Ninja -DOV_BUILD_PYTHON=OFF -DOV_BUILD_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build/fuzz -j $(JOBS)
	fuzz/run_all.sh $(FUZZ_SECONDS)

# The Python benchmarks compare with peers from PyPI, installed here into
# build/bench-peers (never into the machine's packages); a peer that fails to
# install is skipped by the benchmark.
BENCH_PEERS := pulp dimod pyqubo linopy qiskit-optimization

bench: install
	cmake -S . -B build/bench -G Ninja -DOV_BUILD_PYTHON=OFF -DOV_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release
	cmake --build build/bench -j $(JOBS)
	for b in build/bench/*_bench; do $$b; done
	for p in $(BENCH_PEERS); do $(PYTHON) -m pip install -q --target build/bench-peers $$p || true; done
	for b in bench/python/*_bench.py; do OV_BENCH_PEERS=build/bench-peers $(PYTHON) $$b; done

clean:
	rm -rf build
