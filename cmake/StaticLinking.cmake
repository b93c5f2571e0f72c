include(CheckSourceRuns)

# Links TARGET as a static position-independent executable, with its relative
# relocations packed and unused sections dropped: that skips the dynamic loader
# and most of the start-up work while keeping address-space randomisation.
#
# Each flag is tried on top of the ones already taken, in a small program
# that writes to std::cout as swapdemo does, and is kept only if that program
# links and runs. Whatever the toolchain lacks is left out, so an old linker
# or a missing static C library costs start-up time, never the build.
function(swapdemo_link_statically target)
    set(CMAKE_REQUIRED_FLAGS -fPIE)
    set(CMAKE_REQUIRED_QUIET ON)
    set(taken "")
    set(refused "")
    foreach(flag IN ITEMS -static-pie -Wl,-z,pack-relative-relocs -Wl,--gc-sections)
        string(MAKE_C_IDENTIFIER "SWAPDEMO_LINKS_WITH${flag}" works)
        set(CMAKE_REQUIRED_LINK_OPTIONS ${taken} ${flag})
        check_source_runs(CXX [[
#include <iostream>
int main() { std::cout << "" << std::endl; return std::cout ? 0 : 1; }
]] ${works})
        if(${works})
            list(APPEND taken ${flag})
        else()
            list(APPEND refused ${flag})
        endif()
    endforeach()

    if("-static-pie" IN_LIST taken)
        set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
    endif()
    if("-Wl,--gc-sections" IN_LIST taken)
        target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    endif()
    target_link_options(${target} PRIVATE ${taken})

    if(refused)
        list(JOIN refused " " refused)
        message(NOTICE "swapdemo: this toolchain cannot link with ${refused}; "
                       "linking without, so start-up costs more")
    endif()
endfunction()
