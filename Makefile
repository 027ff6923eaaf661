# Front door: `make demo` and `make test` set up a fresh machine on their own.
JOBS ?= $(shell nproc)
CTEST = ctest --output-on-failure -j$(JOBS)

.PHONY: all bootstrap linux windows sanitize demo dist test test-linux test-windows test-sanitize format format-check fuzz bench clean

all: linux windows

bootstrap:
	@scripts/bootstrap

build/linux/build.ninja: | bootstrap
	@cmake --preset linux >/dev/null
build/windows/build.ninja: | bootstrap
	@cmake --preset windows >/dev/null
build/sanitize/build.ninja: | bootstrap
	@cmake --preset sanitize >/dev/null
build/fuzz/build.ninja: | bootstrap
	@cmake --preset fuzz >/dev/null

linux: bootstrap build/linux/build.ninja
	@cmake --build build/linux -j$(JOBS)
windows: bootstrap build/linux/build.ninja build/windows/build.ninja
	@cmake --build build/linux --target lfpack make_multi_block_packages lf_test_signer -j$(JOBS)
	@cmake --build build/windows -j$(JOBS)
sanitize: bootstrap build/sanitize/build.ninja
	@cmake --build build/sanitize -j$(JOBS)

# Only what scripts/demo runs: the Linux stub and lfpack, the Windows stub, its setup UI and lfpack.exe
# (the Windows tree packs with the Linux lfpack). `make test` builds everything else.
demo: bootstrap build/linux/build.ninja build/windows/build.ninja
	@cmake --build build/linux --target lumenfold-setup lfpack -j$(JOBS)
	@cmake --build build/windows --target LumenfoldSetup setupui lfpack -j$(JOBS)
	@scripts/demo

# The release kits in dist/: lfpack.exe and lfpack, each with the prebuilt stub and README.txt.
dist: bootstrap build/linux/build.ninja build/windows/build.ninja
	@cmake --build build/linux --target lfpack -j$(JOBS)
	@cmake --build build/windows --target LumenfoldSetup lfpack -j$(JOBS)
	@scripts/dist dist build/linux build/windows

test-linux: linux
	cd build/linux && $(CTEST)
# Under Wine a test program is started a second time when its first run fails: Wine has been seen to fail
# a start on its own (no output at all, 0.03 s). A test that fails twice fails the run.
test-windows: windows
	scripts/wine-run cmd /c exit >/dev/null 2>&1 || true
	cd build/windows && $(CTEST) --repeat until-pass:2
test-sanitize: sanitize
	cd build/sanitize && $(CTEST)

# The sources in the house style (.clang-format): `make format` rewrites them, `make test` checks first.
format: bootstrap
	@scripts/format
format-check: bootstrap
	@scripts/format --check

test: format-check test-linux test-windows test-sanitize

fuzz: bootstrap build/linux/build.ninja build/fuzz/build.ninja
	@scripts/fuzz $(FUZZ_SECONDS)

bench: linux windows
	@scripts/bench

clean:
	rm -rf build dist
