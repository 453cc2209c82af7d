# Builds for arm64 (Raspberry Pi 4 and 5, 64-bit Raspberry Pi OS or Debian 12
# arm64) on an amd64 Debian 12 that has Debian's arm64 -dev packages beside
# crossbuild-essential-arm64 and the amd64 Qt tools (the root scripts/cross-build
# makes). Debian's arm64 Qt CMake files already point moc, rcc and uic at the
# amd64 tools. What the build runs of its own (the demo pictures, the tests)
# runs under the user-mode emulator.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_LIBRARY_ARCHITECTURE aarch64-linux-gnu)
set(PKG_CONFIG_EXECUTABLE /usr/bin/aarch64-linux-gnu-pkg-config CACHE FILEPATH "")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/bin/qemu-aarch64-static)
# Libraries and headers of the target; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
# The Debian architecture the package is for.
set(KEYSTREL_DEB_ARCH arm64)
# GCC notes that arm64 passes some pairs as GCC 10.1 changed it to: all of
# the program and its libraries are built by this compiler.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)
