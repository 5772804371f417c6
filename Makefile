# Thin driver over CMake: `make run` builds the program alone and runs the
# sample node, `make test` builds and runs the suite, `make install`
# installs (PREFIX, DESTDIR), `make deb` builds the Debian package in
# $(DEB_BUILD).
BUILD ?= build
SAN_BUILD ?= build-sanitize
WIN_BUILD ?= build-windows
DEB_BUILD ?= build-deb
PREFIX ?=
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all configure build program run test sanitize install deb windows windows-test clean

all: build

configure:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program alone: the sample and the install need no test program
# (`make test` builds those in the same tree).
program: configure
	cmake --build $(BUILD) -j $(JOBS) --target tarnwick

run: program
	sh examples/run-sample.sh $(BUILD)

test: build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

sanitize:
	cmake -S . -B $(SAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DTARNWICK_SANITIZE=ON $(CMAKE_FLAGS)
	cmake --build $(SAN_BUILD) -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --test-dir $(SAN_BUILD) --output-on-failure -j $(JOBS)

install: program
	cmake --install $(BUILD) --strip $(if $(PREFIX),--prefix $(PREFIX))

# The package is built with the hardening flags Debian builds its own
# packages with (fortified functions, stack protector, read-only
# relocations bound at start); other builds keep the compiler's defaults.
DEB_FLAGS = DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get

deb:
	cmake -S . -B $(DEB_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr -DTARNWICK_TESTS=OFF \
		-DTARNWICK_DEBIAN_PACKAGE=ON \
		"-DCMAKE_CXX_FLAGS=$$($(DEB_FLAGS) CPPFLAGS) $$($(DEB_FLAGS) CXXFLAGS)" \
		"-DCMAKE_EXE_LINKER_FLAGS=$$($(DEB_FLAGS) LDFLAGS)" $(CMAKE_FLAGS)
	cmake --build $(DEB_BUILD) -j $(JOBS)
	cd $(DEB_BUILD) && cpack -G DEB
	@ls $(DEB_BUILD)/tarnwick_*.deb

# The Windows NT console program, cross-built with mingw-w64; its tests run
# under wine.
windows:
	cmake -S . -B $(WIN_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake $(CMAKE_FLAGS)
	cmake --build $(WIN_BUILD) -j $(JOBS)

windows-test: windows
	ctest --test-dir $(WIN_BUILD) --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(DEB_BUILD) $(WIN_BUILD)
