# i386: Debian's g++-i686-linux-gnu. An x86-64 kernel runs its programs
# natively, given the i386 C and C++ libraries (libc6:i386, libstdc++6:i386),
# so no emulator is set and every test runs as it would on i386 itself.
set(SWAPDEMO_CROSS_TRIPLET i686-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(SWAPDEMO_GOOGLETEST_PACKAGE libgtest-dev:i386)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
