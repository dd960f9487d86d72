# Cross-building for 64-bit ARM (arm64, a Raspberry Pi 3, 4 or 5) on a
# Debian machine with g++-aarch64-linux-gnu and the arm64 -dev packages
# installed beside the machine's own (dpkg --add-architecture arm64).
#   cmake -S . -B build-arm64 --toolchain cmake/aarch64-linux-gnu.cmake
# Tests and the build's own helper programs run under qemu-aarch64.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# The arm64 libraries live beside the machine's own under Debian's
# multiarch layout, so there is no separate root to search: only the
# arm64 pkg-config files are to be read.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
