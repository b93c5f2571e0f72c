# What both 64-bit Windows builds share: Debian's MinGW-w64 sysroot and the
# libstdc++ of its GCC with POSIX threads (g++-mingw-w64-x86-64-posix), and
# Wine to run what they build. Each toolchain file names its compiler, then
# includes this.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SWAPDEMO_MINGW_TRIPLET x86_64-w64-mingw32)
set(SWAPDEMO_MINGW_SYSROOT /usr/${SWAPDEMO_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH ${SWAPDEMO_MINGW_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# GCC's own libraries, libstdc++ among them, as a DLL and as an archive.
execute_process(
    COMMAND ${SWAPDEMO_MINGW_TRIPLET}-g++-posix -print-file-name=libstdc++.a
    OUTPUT_VARIABLE SWAPDEMO_MINGW_GCC_LIBRARY OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(SWAPDEMO_MINGW_GCC_DIR "${SWAPDEMO_MINGW_GCC_LIBRARY}" DIRECTORY)

# Configure's probes and the tests run under Wine, unless the user names an
# emulator of their own. A program linked against GCC's DLLs finds them there
# through the runner, which is given their directories.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/run-under-wine.sh
        "${SWAPDEMO_MINGW_GCC_DIR}:${SWAPDEMO_MINGW_SYSROOT}/lib")
endif()
