include(${CMAKE_CURRENT_LIST_DIR}/CheckedOptions.cmake)

# Links TARGET as a static position-independent executable, with its relative
# relocations packed and unused sections dropped: that skips the dynamic loader
# and most of the start-up work while keeping address-space randomisation.
# Whatever the toolchain does not take is left out, so an old linker or a
# missing static C library costs start-up time, never the build.
function(swapdemo_link_statically target)
    set(cost "start-up costs more")
    swapdemo_check_options(static_pie -static-pie COMPILE -fPIE LINK -static-pie COST "${cost}")
    if(static_pie)
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        target_link_options(${target} PRIVATE -static-pie)
    endif()

    swapdemo_check_options(packed_relocations -Wl,-z,pack-relative-relocs
        LINK -Wl,-z,pack-relative-relocs COST "${cost}")
    if(packed_relocations)
        target_link_options(${target} PRIVATE -Wl,-z,pack-relative-relocs)
    endif()

    swapdemo_check_options(section_gc -Wl,--gc-sections
        COMPILE -ffunction-sections -fdata-sections LINK -Wl,--gc-sections COST "${cost}")
    if(section_gc)
        target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
        target_link_options(${target} PRIVATE -Wl,--gc-sections)
    endif()
endfunction()
