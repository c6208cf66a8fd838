# The README's commands: `make demo` (the main job) and `make test` (all tests).
PYTHON := /usr/bin/python3
BUILD  := build
JOBS   ?= $(shell nproc)
XVFB   := xvfb-run -a -s "-screen 0 1280x1024x24"
export QT_API := pyqt5
export PYTEST_QT_API := pyqt5

.PHONY: deps build test test-fast test-kernels test-python test-python-fast demo bench clean

deps:
	@sh scripts/install_deps.sh

build: deps
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release > $(BUILD).configure.log 2>&1 || (cat $(BUILD).configure.log; exit 1)
	@cmake --build $(BUILD) -j $(JOBS) -- --no-print-directory

test-kernels: build
	cd $(BUILD) && ctest --output-on-failure

test-python: build
	$(XVFB) $(PYTHON) -m pytest tests/python tests/standins -q -p no:cacheprovider

test: test-kernels test-python

# Every Python test that starts no process and does not sleep
# (tests/conftest.py fails one that does unmarked), in runs side by side
# (scripts/fast_tier.py).
test-python-fast: build
	$(XVFB) $(PYTHON) scripts/fast_tier.py

# The quick tier: the kernels, then the Python tests above.
test-fast: test-kernels test-python-fast

demo: build
	$(XVFB) $(PYTHON) demo/main.py

# Every Python benchmark runs even when one fails; the target then fails.
# bench_support.py is their shared module, not a benchmark.
bench: build
	@if [ -x $(BUILD)/kernel_bench ]; then $(BUILD)/kernel_bench; fi
	@status=0; for f in bench/bench_*.py; do \
	    [ "$$f" = bench/bench_support.py ] || $(PYTHON) "$$f" || status=1; \
	done; exit $$status

clean:
	rm -rf $(BUILD) $(BUILD).configure.log
	find korvo_plugins -name '*.so' -delete
