# armel: Debian's g++-arm-linux-gnueabi (ARMv5TE, soft-float calling
# convention), its programs run through qemu-arm.
set(SWAPDEMO_CROSS_TRIPLET arm-linux-gnueabi)
set(CMAKE_SYSTEM_PROCESSOR armv5tel)
set(SWAPDEMO_CROSS_EMULATOR qemu-arm)
set(SWAPDEMO_GOOGLETEST_PACKAGE libgtest-dev:armel)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
