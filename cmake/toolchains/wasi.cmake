# WebAssembly for WASI (preview 1) with Debian's clang and lld: wasi-libc
# and the wasm32 libc++ (libc++-14-dev-wasm32) live under /usr, as a sysroot.
# That libc++ is built without exceptions, so nothing here may throw. node
# runs what is built, through the runner that starts any module.
set(CMAKE_SYSTEM_NAME WASI)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
# C as well: GoogleTest's sources build with both.
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
set(CMAKE_SYSROOT /usr)
set(CMAKE_CXX_FLAGS_INIT -fno-exceptions)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# GNU ar cannot index an archive of WebAssembly objects, as the tests'
# GoogleTest is; llvm-ar, Debian's llvm, can.
find_program(CMAKE_AR llvm-ar REQUIRED)
# Platform/WASI.cmake beside this file says what a WASI program is.
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_LIST_DIR})
find_program(SWAPDEMO_NODE node REQUIRED)
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH top)
cmake_path(GET top PARENT_PATH top)
set(CMAKE_CROSSCOMPILING_EMULATOR ${SWAPDEMO_NODE} ${top}/wasi/run-module.js)
