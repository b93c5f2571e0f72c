# mips64el: Debian's g++-mips64el-linux-gnuabi64 (64-bit little-endian MIPS,
# the n64 ABI), its programs run through qemu-mips64el.
set(SWAPDEMO_CROSS_TRIPLET mips64el-linux-gnuabi64)
set(CMAKE_SYSTEM_PROCESSOR mips64)
set(SWAPDEMO_CROSS_EMULATOR qemu-mips64el)
set(SWAPDEMO_GOOGLETEST_PACKAGE libgtest-dev:mips64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
