# arm64: Debian's g++-aarch64-linux-gnu, its programs run through qemu-aarch64.
set(SWAPDEMO_CROSS_TRIPLET aarch64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(SWAPDEMO_CROSS_EMULATOR qemu-aarch64)
set(SWAPDEMO_GOOGLETEST_PACKAGE libgtest-dev:arm64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
