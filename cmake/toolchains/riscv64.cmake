# riscv64: Debian's g++-riscv64-linux-gnu, its programs run through
# qemu-riscv64. Debian 12 has no libgtest-dev:riscv64, so the tests build
# GoogleTest from the sources that libgtest-dev ships.
set(SWAPDEMO_CROSS_TRIPLET riscv64-linux-gnu)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(SWAPDEMO_CROSS_EMULATOR qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
