# armhf: Debian's g++-arm-linux-gnueabihf, its programs run through qemu-arm.
set(SWAPDEMO_CROSS_TRIPLET arm-linux-gnueabihf)
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(SWAPDEMO_CROSS_EMULATOR qemu-arm)
set(SWAPDEMO_GOOGLETEST_PACKAGE libgtest-dev:armhf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
