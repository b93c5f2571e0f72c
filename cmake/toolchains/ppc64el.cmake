# ppc64el: Debian's g++-powerpc64le-linux-gnu, its programs run through qemu-ppc64le.
set(SWAPDEMO_CROSS_TRIPLET powerpc64le-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR ppc64le)
set(SWAPDEMO_CROSS_EMULATOR qemu-ppc64le)
set(SWAPDEMO_GOOGLETEST_PACKAGE libgtest-dev:ppc64el)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
