include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/CheckedOptions.cmake)

# Links TARGET statically, with unused sections dropped. An ELF program is a
# static position-independent executable with its relative relocations
# packed: that skips the dynamic loader and most of the start-up work while
# keeping address-space randomisation. A Windows program then needs no DLL
# but Windows' own, so that it runs wherever it is copied. Whatever the
# toolchain does not take is left out, once swapdemo_use_checked_options()
# has tried them, so an old linker or a missing static C library costs
# start-up time, never the build.
function(swapdemo_link_statically target)
    if(WIN32)
        swapdemo_check_options(${target} PRIVATE -static LINK -static
            COST "swapdemo.exe needs the compiler's DLLs beside it")
    else()
        set(cost "start-up costs more")
        swapdemo_check_options(${target} PRIVATE -static-pie
            COMPILE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} LINK -static-pie COST "${cost}")
        swapdemo_check_options(${target} PRIVATE -Wl,-z,pack-relative-relocs
            LINK -Wl,-z,pack-relative-relocs COST "${cost}")
    endif()
    swapdemo_check_options(${target} PRIVATE -Wl,--gc-sections
        COMPILE -ffunction-sections -fdata-sections LINK -Wl,--gc-sections
        COST "the program is larger")
endfunction()
