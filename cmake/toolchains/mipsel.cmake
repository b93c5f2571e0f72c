# mipsel: Debian's g++-mipsel-linux-gnu (32-bit little-endian MIPS), its
# programs run through qemu-mipsel.
set(SWAPDEMO_CROSS_TRIPLET mipsel-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(SWAPDEMO_CROSS_EMULATOR qemu-mipsel)
set(SWAPDEMO_GOOGLETEST_PACKAGE libgtest-dev:mipsel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
