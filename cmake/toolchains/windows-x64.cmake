# 64-bit Windows: Debian's MinGW-w64 GCC with POSIX threads
# (g++-mingw-w64-x86-64-posix), its programs run under Wine.
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
# GoogleTest's build enables C as well.
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
