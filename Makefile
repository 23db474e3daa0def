# The developer commands. `make test` is what CI runs.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 60
BUILD ?= build

.PHONY: test tsan run bench fuzz deps clean format format-check

deps:
	@bash scripts/deps.sh

# Builds with the sanitizers, using clang (the fuzz build's compiler: its UndefinedBehaviorSanitizer also
# checks conversions of out-of-range floating-point values, and its AddressSanitizer leaves the checks'
# own data unguarded, which GCC's pads to megabytes scanned at every start), checks that GCC (the release
# build's compiler) compiles every unit the release build has, runs every test, and ends with a line on
# corpus tests skipped, one on checks made without their oracle, one on checks of other users made
# without root, and one each on checks the file systems, the kernel or the C library gave no means
# for, if any were (scripts/test-skips.sh). Debug information is
# line tables only (-g1): sanitizer reports keep every frame's file and line, inlined ones too, and the
# libraries compile in two thirds of the time -g takes. The compiler is named in the cache, so a folder
# configured with another one is reconfigured.
test: deps format-check
	@bash scripts/configure.sh $(BUILD)/asan -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
	  -DCMAKE_BUILD_TYPE=Debug -DQM_SANITIZE=ON -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1"
	@cmake --build $(BUILD)/asan -j $(JOBS)
	@python3 scripts/compiler-check.py $(BUILD)/asan g++ $(JOBS)
	@rm -f $(BUILD)/asan/*-skipped.txt
	@cd $(BUILD)/asan && ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest -j $(JOBS) --output-on-failure --timeout 900; status=$$?; \
	  bash $(CURDIR)/scripts/test-skips.sh . ; bash $(CURDIR)/scripts/prune-cache.sh; exit $$status

# The tests of work done on several threads at once (documents, pixel memory, the program's workers),
# under ThreadSanitizer (not part of `make test`): each program's *Threads* tests.
TSAN_TESTS = test_engine_render test_platform_rtl test_platform_graphics test_objlib_cos test_objlib_model test_engine_api test_app_shell test_app_workspace
tsan: deps
	@bash scripts/configure.sh $(BUILD)/tsan -DCMAKE_BUILD_TYPE=Debug -DQM_TSAN=ON \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g1" -DCMAKE_C_FLAGS_DEBUG="-O1 -g1"
	@cmake --build $(BUILD)/tsan -j $(JOBS) --target $(TSAN_TESTS)
	@cd $(BUILD)/tsan && for t in $(TSAN_TESTS); do \
	  TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(CURDIR)/tests/tsan.supp ./tests/$$t --gtest_filter='*Threads*' || exit 1; done

# The release program with FILES as its arguments; names with blanks are quoted inside FILES.
run: deps
	@bash scripts/configure.sh $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF
	@cmake --build $(BUILD)/release -j $(JOBS) --target quillmark
	@eval 'set -- $(FILES)'; exec $(BUILD)/release/bin/quillmark "$$@"

bench: deps
	@bash scripts/configure.sh $(BUILD)/release -DCMAKE_BUILD_TYPE=Release -DQM_TESTS=OFF
	@cmake --build $(BUILD)/release -j $(JOBS)
	@bash bench/run.sh $(BUILD)/release

fuzz: deps
	@CC=clang CXX=clang++ bash scripts/configure.sh $(BUILD)/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_FUZZ=ON
	@cmake --build $(BUILD)/fuzz -j $(JOBS)
	@bash fuzz/run.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

clean:
	rm -rf $(BUILD)

# Every C++ file of the tree, formatted by the root .clang-format; the check fails on any difference.
FORMAT_FILES = $(shell git ls-files '*.h' '*.cpp')

format: deps
	@clang-format -i $(FORMAT_FILES)

format-check: deps
	@git ls-files -z '*.h' '*.cpp' | xargs -0 -n 40 -P $(JOBS) clang-format --dry-run --Werror \
	  || { echo "format-check: run 'make format'"; exit 1; }
