include(CheckSourceCompiles)
include(CheckSourceRuns)

# Build options that are used only once the toolchain has shown that it takes
# them. They are asked for one at a time with swapdemo_check_options() and
# decided together by swapdemo_use_checked_options(), which tries them in a
# small program. An option is taken only if that program compiles and links
# without a single warning (an unknown -z value, say, is only a warning to
# some linkers, which then build without it) and runs: natively, or through
# CMAKE_CROSSCOMPILING_EMULATOR when cross-compiling. A cross build with no
# emulator can run nothing it builds, so there a clean link decides.
#
# Every option is tried on top of those asked for before it, as the build
# will use them. Most toolchains take them all, so they are first tried all
# at once, in one build of the probe; only when that fails is each tried on
# its own, so that a refusal still names the option refused.
#
# Answers are cached under a key of the toolchain, the emulator, the flags
# that reach every compile and link, and the options tried, so that another
# compiler, other CXXFLAGS or LDFLAGS, or another linker (-fuse-ld=...) in an
# existing build directory is tried afresh instead of trusting answers about
# a different one.

# The probe writes through stdio rather than iostream: <iostream> alone costs
# half a second to compile at -O2, several times the rest of a try. Nothing
# that the options here can silently weaken or break is lost by it. It still
# includes the C and C++ libraries' configuration headers, where
# _FORTIFY_SOURCE and _GLIBCXX_ASSERTIONS take effect and warn; it has a
# buffer for the stack protector to guard and a fortified call; and it runs
# what a static PIE must relocate by itself before main: its own constructor,
# the C library's indirect functions, and the C++ runtime's exception
# handling, whose unwinder must find its tables in a relocated binary. What
# iostream adds on top is more of libstdc++'s archive, and a toolchain that
# cannot link that into the program fails the real build loudly.
set(SWAPDEMO_OPTIONS_PROBE [[
#include <cstdio>

struct LineBuffered {
    LineBuffered() { std::setvbuf(stdout, nullptr, _IOLBF, 0); }
} lineBuffered;

int main()
{
    char line[8];
    std::snprintf(line, sizeof line, "%s", "");
    try {
        throw 1;
    } catch (int) {
    }
    return std::puts(line) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
]])

# What swapdemo_check_options() keeps of each request, in global properties
# named after the request, until swapdemo_use_checked_options() reads it.
set(SWAPDEMO_CHECKED_OPTION_FIELDS target scope tried_compile arg_COMPILE arg_LINK arg_CONFIGS
    arg_POSITION_INDEPENDENT arg_COST)

# swapdemo_check_options(<target> <INTERFACE|PUBLIC|PRIVATE> <name>
#                        [COMPILE <option>...] [LINK <option>...]
#                        [CONFIGS <config>...] [POSITION_INDEPENDENT]
#                        COST <what doing without them costs>)
#
# Asks for the options on <target> once they have been tried. CONFIGS limits
# the compile options to those build types; POSITION_INDEPENDENT tries the
# compiler's PIE option too and, if taken, turns on the target's
# POSITION_INDEPENDENT_CODE. <name>, one to a request, is what a notice
# calls them.
function(swapdemo_check_options target scope name)
    cmake_parse_arguments(PARSE_ARGV 3 arg "POSITION_INDEPENDENT" "COST" "COMPILE;LINK;CONFIGS")
    set(tried_compile ${arg_COMPILE})
    if(arg_POSITION_INDEPENDENT)
        list(PREPEND tried_compile ${CMAKE_CXX_COMPILE_OPTIONS_PIE})
    endif()
    set_property(GLOBAL APPEND PROPERTY SWAPDEMO_CHECKED_OPTIONS ${name})
    foreach(field IN LISTS SWAPDEMO_CHECKED_OPTION_FIELDS)
        set_property(GLOBAL PROPERTY "SWAPDEMO_OPTIONS_${name}_${field}" "${${field}}")
    endforeach()
endfunction()

# Builds the probe with COMPILE and LINK on top of the flags that reach every
# build, and runs it where it can be run; sets <result> to whether all of
# that went cleanly. Each try prints one status line, so that a configure
# shows how many it made.
function(swapdemo_try_options result what)
    cmake_parse_arguments(PARSE_ARGV 2 arg "" "" "COMPILE;LINK")
    string(SHA1 key "${CMAKE_CXX_COMPILER}|${CMAKE_CXX_COMPILER_VERSION}|${CMAKE_SYSROOT}|\
${CMAKE_CXX_COMPILER_TARGET}|${CMAKE_CROSSCOMPILING}|${CMAKE_CROSSCOMPILING_EMULATOR}|\
${CMAKE_CXX_FLAGS}|${CMAKE_EXE_LINKER_FLAGS}|${arg_COMPILE}|${arg_LINK}|\
${SWAPDEMO_OPTIONS_PROBE}")
    string(SUBSTRING "${key}" 0 16 key)
    string(MAKE_C_IDENTIFIER "SWAPDEMO_TAKES_${what}_${key}" answer)
    if(NOT DEFINED ${answer})
        message(CHECK_START "swapdemo: trying ${what}")
        # Optimised as the release build is, which _FORTIFY_SOURCE needs.
        list(JOIN arg_COMPILE " " compile_flags)
        set(CMAKE_REQUIRED_FLAGS "-O2 -Werror ${compile_flags}")
        set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,--fatal-warnings ${arg_LINK})
        set(CMAKE_REQUIRED_QUIET ON)
        if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
            check_source_compiles(CXX "${SWAPDEMO_OPTIONS_PROBE}" ${answer})
        else()
            check_source_runs(CXX "${SWAPDEMO_OPTIONS_PROBE}" ${answer})
        endif()
        if(${answer})
            message(CHECK_PASS "taken")
        else()
            message(CHECK_FAIL "refused")
        endif()
    endif()
    set(${result} ${${answer}} PARENT_SCOPE)
endfunction()

# Decides every option asked for so far and puts those taken on their
# targets; for each refused, one notice names it and what it costs.
function(swapdemo_use_checked_options)
    get_property(names GLOBAL PROPERTY SWAPDEMO_CHECKED_OPTIONS)
    set_property(GLOBAL PROPERTY SWAPDEMO_CHECKED_OPTIONS "")
    if(NOT names)
        return()
    endif()
    set(all_compile "")
    set(all_link "")
    foreach(name IN LISTS names)
        get_property(compile GLOBAL PROPERTY "SWAPDEMO_OPTIONS_${name}_tried_compile")
        get_property(link GLOBAL PROPERTY "SWAPDEMO_OPTIONS_${name}_arg_LINK")
        list(APPEND all_compile ${compile})
        list(APPEND all_link ${link})
    endforeach()
    list(LENGTH names count)
    if(count GREATER 1)
        swapdemo_try_options(all_taken "all ${count} build options together"
            COMPILE ${all_compile} LINK ${all_link})
    else()
        set(all_taken FALSE)
    endif()

    set(taken_compile "")
    set(taken_link "")
    foreach(name IN LISTS names)
        foreach(field IN LISTS SWAPDEMO_CHECKED_OPTION_FIELDS)
            get_property(${field} GLOBAL PROPERTY "SWAPDEMO_OPTIONS_${name}_${field}")
        endforeach()
        if(all_taken)
            set(taken TRUE)
        else()
            swapdemo_try_options(taken ${name}
                COMPILE ${taken_compile} ${tried_compile} LINK ${taken_link} ${arg_LINK})
        endif()
        if(NOT taken)
            message(NOTICE "swapdemo: this toolchain does not take ${name}; "
                           "building without it, so ${arg_COST}")
            continue()
        endif()
        list(APPEND taken_compile ${tried_compile})
        list(APPEND taken_link ${arg_LINK})

        if(arg_POSITION_INDEPENDENT)
            set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
        endif()
        if(arg_COMPILE AND arg_CONFIGS)
            list(JOIN arg_CONFIGS "," configs)
            target_compile_options(${target} ${scope} "$<$<CONFIG:${configs}>:${arg_COMPILE}>")
        elseif(arg_COMPILE)
            target_compile_options(${target} ${scope} ${arg_COMPILE})
        endif()
        if(arg_LINK)
            target_link_options(${target} ${scope} ${arg_LINK})
        endif()
    endforeach()
endfunction()
