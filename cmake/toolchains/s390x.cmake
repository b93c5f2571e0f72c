# s390x: Debian's g++-s390x-linux-gnu, its programs run through qemu-s390x.
set(SWAPDEMO_CROSS_TRIPLET s390x-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(SWAPDEMO_CROSS_EMULATOR qemu-s390x)
set(SWAPDEMO_GOOGLETEST_PACKAGE libgtest-dev:s390x)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
