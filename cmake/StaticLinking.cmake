include(${CMAKE_CURRENT_LIST_DIR}/CheckedOptions.cmake)

# Links TARGET as a static position-independent executable, with its relative
# relocations packed and unused sections dropped: that skips the dynamic loader
# and most of the start-up work while keeping address-space randomisation.
# Whatever the toolchain does not take is left out, once
# swapdemo_use_checked_options() has tried them, so an old linker or a
# missing static C library costs start-up time, never the build.
function(swapdemo_link_statically target)
    set(cost "start-up costs more")
    swapdemo_check_options(${target} PRIVATE -static-pie
        POSITION_INDEPENDENT LINK -static-pie COST "${cost}")
    swapdemo_check_options(${target} PRIVATE -Wl,-z,pack-relative-relocs
        LINK -Wl,-z,pack-relative-relocs COST "${cost}")
    swapdemo_check_options(${target} PRIVATE -Wl,--gc-sections
        COMPILE -ffunction-sections -fdata-sections LINK -Wl,--gc-sections COST "${cost}")
endfunction()
