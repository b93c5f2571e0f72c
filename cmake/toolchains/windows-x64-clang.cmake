# 64-bit Windows: Debian's clang and lld, on the sysroot and the libstdc++ of
# Debian's MinGW-w64 GCC with POSIX threads (g++-mingw-w64-x86-64-posix), its
# programs run under Wine.
include(${CMAKE_CURRENT_LIST_DIR}/windows.cmake)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_CXX_COMPILER_TARGET ${SWAPDEMO_MINGW_TRIPLET})
# GoogleTest's build enables C as well.
set(CMAKE_C_COMPILER clang)
set(CMAKE_C_COMPILER_TARGET ${SWAPDEMO_MINGW_TRIPLET})
# Without a sysroot, clang also searches the build machine's /usr/include;
# and it finds no libstdc++ in a GCC directory named 12-posix, as Debian's is.
set(CMAKE_SYSROOT ${SWAPDEMO_MINGW_SYSROOT})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES
    ${SWAPDEMO_MINGW_GCC_DIR}/include/c++
    ${SWAPDEMO_MINGW_GCC_DIR}/include/c++/${SWAPDEMO_MINGW_TRIPLET}
    ${SWAPDEMO_MINGW_GCC_DIR}/include/c++/backward)
# libstdc++ with POSIX threads needs winpthreads, which GCC's driver links
# by itself and clang's does not; lld finds it wherever it stands.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -L${SWAPDEMO_MINGW_GCC_DIR} -lpthread")
