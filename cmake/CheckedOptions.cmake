include(CheckSourceCompiles)
include(CheckSourceRuns)

# Build options that are used only once the toolchain has shown that it takes
# them. Each is tried on top of those taken before it, in a small program that
# writes to std::cout as swapdemo does. It is taken only if that program
# compiles and links without a single warning (an unknown -z value, say, is
# only a warning to some linkers, which then build without it) and, unless
# cross-compiling, runs. When cross-compiling, nothing built can run here, so
# a clean link decides.
#
# Answers are cached under a key of the toolchain, the flags that reach every
# compile and link, and the options tried, so that another compiler, other
# CXXFLAGS or LDFLAGS, or another linker (-fuse-ld=...) in an existing build
# directory is tried afresh instead of trusting answers about a different one.

# swapdemo_check_options(<result> <name> [COMPILE <option>...] [LINK <option>...]
#                        COST <what doing without it costs>)
#
# Tries the options and sets <result> to whether they were taken. Taken ones
# join those that later checks build on, kept in global properties for the
# length of one configure; for any other, one notice names it.
function(swapdemo_check_options result name)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "COST" "COMPILE;LINK")
    get_property(taken_compile_options GLOBAL PROPERTY SWAPDEMO_TAKEN_COMPILE_OPTIONS)
    get_property(taken_link_options GLOBAL PROPERTY SWAPDEMO_TAKEN_LINK_OPTIONS)
    set(compile_options ${taken_compile_options} ${arg_COMPILE})
    set(link_options ${taken_link_options} ${arg_LINK})

    set(probe [[
#include <iostream>
int main() { std::cout << "" << std::endl; return std::cout ? 0 : 1; }
]])
    string(SHA1 key "${CMAKE_CXX_COMPILER}|${CMAKE_CXX_COMPILER_VERSION}|${CMAKE_SYSROOT}|\
${CMAKE_CXX_COMPILER_TARGET}|${CMAKE_CROSSCOMPILING}|${CMAKE_CXX_FLAGS}|\
${CMAKE_EXE_LINKER_FLAGS}|${compile_options}|${link_options}|${probe}")
    string(SUBSTRING "${key}" 0 16 key)
    string(MAKE_C_IDENTIFIER "SWAPDEMO_TAKES_${name}_${key}" taken)

    # Optimised as the release build is, which _FORTIFY_SOURCE needs.
    list(JOIN compile_options " " compile_flags)
    set(CMAKE_REQUIRED_FLAGS "-O2 -Werror ${compile_flags}")
    set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,--fatal-warnings ${link_options})
    set(CMAKE_REQUIRED_QUIET ON)
    if(CMAKE_CROSSCOMPILING)
        check_source_compiles(CXX "${probe}" ${taken})
    else()
        check_source_runs(CXX "${probe}" ${taken})
    endif()

    if(${taken})
        set_property(GLOBAL PROPERTY SWAPDEMO_TAKEN_COMPILE_OPTIONS ${compile_options})
        set_property(GLOBAL PROPERTY SWAPDEMO_TAKEN_LINK_OPTIONS ${link_options})
        set(${result} TRUE PARENT_SCOPE)
    else()
        message(NOTICE "swapdemo: this toolchain does not take ${name}; "
                       "building without it, so ${arg_COST}")
        set(${result} FALSE PARENT_SCOPE)
    endif()
endfunction()
