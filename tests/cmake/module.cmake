# Checks MODULE, the swapdemo.wasm just built, as CTest's module test runs
# it: a WebAssembly module, version 1, of 200 KB at most, that imports WASI's
# calls alone, as WASM_DIS (binaryen's wasm-dis) reads it.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/lacking.cmake)

file(READ "${MODULE}" magic LIMIT 8 HEX)
if(NOT magic STREQUAL "0061736d01000000")
    message(FATAL_ERROR "${MODULE} is not a WebAssembly module, version 1: ${magic}")
endif()
file(SIZE "${MODULE}" size)
if(size GREATER 204800)
    message(FATAL_ERROR "${MODULE} is ${size} bytes, more than 200 KB")
endif()
if(NOT WASM_DIS)
    swapdemo_lacking("binaryen's wasm-dis, which lists a module's imports, is not installed")
endif()
execute_process(COMMAND "${WASM_DIS}" "${MODULE}" OUTPUT_VARIABLE text COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "\n *\\(import \"[^\"]*\"" imports "${text}")
list(FILTER imports EXCLUDE REGEX "\"wasi_snapshot_preview1\"$")
if(imports)
    message(FATAL_ERROR "${MODULE} imports from other than WASI: ${imports}")
endif()
