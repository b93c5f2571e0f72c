# What every Debian cross build here shares; each architecture's file names
# its GNU triplet, its processor and its qemu-user emulator, then includes
# this. Debian's cross compiler is g++-<triplet>, its C library lives under
# /usr/<triplet>, and multiarch packages installed for the architecture
# (libgtest-dev:<arch>) under /usr/lib/<multiarch name>, so both are roots to find
# libraries, headers and packages in, and programs are the build machine's.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_CXX_COMPILER ${SWAPDEMO_CROSS_TRIPLET}-g++)
set(CMAKE_FIND_ROOT_PATH /usr/${SWAPDEMO_CROSS_TRIPLET} /)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Without a binfmt_misc handler the kernel cannot start the target's
# programs, so configure's probes and the tests start them through qemu,
# which finds the target's loader and libraries under -L.
if(SWAPDEMO_CROSS_EMULATOR)
    set(CMAKE_CROSSCOMPILING_EMULATOR ${SWAPDEMO_CROSS_EMULATOR} -L /usr/${SWAPDEMO_CROSS_TRIPLET})
endif()
