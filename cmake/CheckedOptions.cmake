include_guard(GLOBAL)

# Build options that are used only once the toolchain has shown that it takes
# them. They are asked for one request at a time with swapdemo_check_options()
# and decided together by swapdemo_use_checked_options(), which tries them in
# a small program built as the real build is built: compile options on the
# compile line only and link options on the link line only, each passed as
# one word whatever it holds, on top of CMAKE_CXX_FLAGS, CMAKE_EXE_LINKER_FLAGS
# and the flags of the build type, once for each build type that the
# generator builds. The program is then run: natively, or through
# CMAKE_CROSSCOMPILING_EMULATOR when cross-compiling. A cross build with no
# emulator can run nothing it builds, so there a clean link decides.
#
# An option is refused only for what it adds: a failed compile, link or run,
# or a warning (an unknown -z value, say, is only a warning to some linkers,
# which then build without it), that the program built without any of the
# options does not have already, where no try with options has come out
# clean to show that it has none. So a toolchain whose flags make the bare
# program warn (clang's -Weverything) still gets its hardening, and one that
# cannot build or run even the bare program (a missing emulator, a broken
# sysroot) stops configure, instead of building a program without it.
#
# Most toolchains take every option, so they are first tried all at once, in
# one build of the probe; only where that fails are the options that the
# toolchain's messages name set aside and each tried on top of the rest, so
# that a refusal still names the option refused (swapdemo_decide_options()).
#
# The probe is built with try_run() and try_compile() themselves, not the
# Check* modules, so that the CMAKE_REQUIRED_* variables that a parent
# project may have set for its own checks cannot reach it. Answers are
# cached under a key of everything that reaches a try, so that another
# compiler, emulator, CXXFLAGS, LDFLAGS, build type flags or linker
# (-fuse-ld=...) in an existing build directory is tried afresh instead of
# trusting answers about a different one.

# The probe writes through stdio rather than iostream: <iostream> alone costs
# half a second to compile when optimised, several times the rest of a try.
# Nothing that the options here can silently weaken or break is lost by it.
# It still includes the C and C++ libraries' configuration headers, where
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

# swapdemo_check_options(<target> <INTERFACE|PUBLIC|PRIVATE> <name>
#                        [COMPILE <option>...] [LINK <option>...]
#                        [CONFIGS <config>...] [COST <what doing without them costs>])
#
# Asks for the options on <target> once they have been tried. CONFIGS limits
# them to those build types: in any other they are neither tried nor used.
# <name>, one to a request, is what a notice calls them. A request with a
# COST is protection, and a notice names it where the toolchain refuses it;
# one without is a warning, left out silently by a compiler that lacks it.
function(swapdemo_check_options target scope name)
    set_property(GLOBAL APPEND PROPERTY SWAPDEMO_CHECKED_OPTIONS ${name})
    set_property(GLOBAL PROPERTY "SWAPDEMO_OPTIONS_${name}" "${ARGV}")
endfunction()

# Parses the request <name>, as swapdemo_check_options() took it, into
# <target>, <scope> and arg_COMPILE, arg_LINK, arg_CONFIGS and arg_COST in
# the caller's scope.
macro(swapdemo_read_request name)
    get_property(request GLOBAL PROPERTY "SWAPDEMO_OPTIONS_${name}")
    list(POP_FRONT request target scope)
    list(REMOVE_AT request 0)
    cmake_parse_arguments(arg "" "COST" "COMPILE;LINK;CONFIGS" ${request})
endmacro()

# Builds the probe for build type <config> with COMPILE and LINK on top of
# the flags that reach every build, and runs it where it can be run. Sets
# <ran> to whether all of that succeeded and <diagnostics> to the warnings
# and errors it printed, without the names of the directories and targets
# it was built in, so that two tries can be compared; OUTPUT names a
# variable for all that it printed. Each try prints two status lines, so
# that a configure shows how many it made.
function(swapdemo_try_options ran diagnostics what config)
    cmake_parse_arguments(PARSE_ARGV 4 arg "" "OUTPUT" "COMPILE;LINK")
    string(TOUPPER "${config}" upper)
    set(config_link_flags "${CMAKE_EXE_LINKER_FLAGS_${upper}}")
    string(SHA1 key "${CMAKE_CXX_COMPILER}|${CMAKE_CXX_COMPILER_VERSION}|${CMAKE_SYSROOT}|\
${CMAKE_CXX_COMPILER_TARGET}|${CMAKE_CROSSCOMPILING}|${CMAKE_CROSSCOMPILING_EMULATOR}|\
${CMAKE_CXX_FLAGS}|${CMAKE_EXE_LINKER_FLAGS}|${config}|${CMAKE_CXX_FLAGS_${upper}}|\
${config_link_flags}|${arg_COMPILE}|${arg_LINK}|${SWAPDEMO_OPTIONS_PROBE}")
    string(SUBSTRING "${key}" 0 16 key)
    set(answer "SWAPDEMO_PROBE_${key}")
    set(output "")
    if(NOT DEFINED ${answer}_RAN)
        set(for_config "")
        if(config)
            set(for_config " (${config})")
        endif()
        message(CHECK_START "swapdemo: trying ${what}${for_config}")
        # Each option is written as one bracket argument of its own, so that
        # none is split however many spaces or quotes it holds.
        set(dir "${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/swapdemo-probe")
        set(options "")
        foreach(property IN ITEMS COMPILE LINK)
            string(APPEND options "set_property(DIRECTORY PROPERTY ${property}_OPTIONS")
            foreach(option IN LISTS arg_${property})
                string(APPEND options " [==[${option}]==]")
            endforeach()
            string(APPEND options ")\n")
        endforeach()
        file(WRITE "${dir}/probe.cpp" "${SWAPDEMO_OPTIONS_PROBE}")
        file(WRITE "${dir}/${key}.cmake" "${options}")
        set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
        set(CMAKE_TRY_COMPILE_TARGET_TYPE EXECUTABLE)
        set(flags CMAKE_FLAGS "-DCMAKE_PROJECT_INCLUDE=${dir}/${key}.cmake")
        if(config)
            list(APPEND flags "-DCMAKE_EXE_LINKER_FLAGS_${upper}=${config_link_flags}")
        endif()
        if(CMAKE_CROSSCOMPILING AND NOT CMAKE_CROSSCOMPILING_EMULATOR)
            try_compile(built "${dir}" "${dir}/probe.cpp" ${flags} OUTPUT_VARIABLE output)
            set(status 0)
        else()
            try_run(status built "${dir}" "${dir}/probe.cpp" ${flags}
                COMPILE_OUTPUT_VARIABLE output RUN_OUTPUT_VARIABLE run_output)
            string(APPEND output "${run_output}")
        endif()
        if(built AND status EQUAL 0)
            set(${answer}_RAN TRUE CACHE INTERNAL "")
        else()
            set(${answer}_RAN FALSE CACHE INTERNAL "")
        endif()
        set(found "")
        string(REGEX MATCHALL "[^\n]*([Ww]arning|[Ee]rror):[^\n]*" lines "${output}")
        foreach(line IN LISTS lines)
            string(REGEX REPLACE "^.*[Ww]arning:" "warning:" line "${line}")
            string(REGEX REPLACE "cmTC_[0-9a-f]+" "cmTC" line "${line}")
            string(REPLACE "${dir}" "" line "${line}")
            list(APPEND found "${line}")
        endforeach()
        list(REMOVE_DUPLICATES found)
        set(${answer}_DIAGNOSTICS "${found}" CACHE INTERNAL "")
        if(${answer}_RAN AND NOT found)
            message(CHECK_PASS "clean")
        elseif(${answer}_RAN)
            message(CHECK_PASS "warned")
        else()
            message(CHECK_FAIL "failed")
        endif()
    endif()
    set(${ran} ${${answer}_RAN} PARENT_SCOPE)
    set(${diagnostics} "${${answer}_DIAGNOSTICS}" PARENT_SCOPE)
    # What a try printed is not cached, and a try asked for it is asked only
    # to report a failure, so a failure there is forgotten: it is tried
    # again once its cause (a missing emulator, say) may have been mended.
    if(arg_OUTPUT)
        set(${arg_OUTPUT} "${output}" PARENT_SCOPE)
        if(NOT ${answer}_RAN)
            unset(${answer}_RAN CACHE)
            unset(${answer}_DIAGNOSTICS CACHE)
        endif()
    endif()
endfunction()

# Tries the requests named after <config> on top of the build type's flags,
# and sets <taken> to whether the toolchain takes them: they run, and add no
# diagnostic to those of the bare probe, <bare> ("" where it is not yet
# known); <named> to the requests whose options a new diagnostic mentions.
function(swapdemo_try_requests taken named what config bare)
    set(compile "")
    set(link "")
    foreach(name IN LISTS ARGN)
        swapdemo_read_request(${name})
        list(APPEND compile ${arg_COMPILE})
        list(APPEND link ${arg_LINK})
    endforeach()
    swapdemo_try_options(ran diagnostics "${what}" "${config}" COMPILE ${compile} LINK ${link})
    if(diagnostics AND bare)
        list(REMOVE_ITEM diagnostics ${bare})
    endif()
    if(ran AND NOT diagnostics)
        set(${taken} TRUE PARENT_SCOPE)
    else()
        set(${taken} FALSE PARENT_SCOPE)
    endif()
    # The words of the new diagnostics, each without a value after "=": a
    # compiler may name -fname=value by its name alone, and a linker names
    # -Wl,-z,value by its value alone.
    set(words "")
    foreach(line IN LISTS diagnostics)
        string(REGEX REPLACE "[][ \t'\"`,:()]|‘|’" ";" line_words "${line}")
        foreach(word IN LISTS line_words)
            string(REGEX REPLACE "=.*" "" word "${word}")
            list(APPEND words "${word}")
        endforeach()
    endforeach()
    set(mentioned "")
    foreach(name IN LISTS ARGN)
        swapdemo_read_request(${name})
        foreach(option IN LISTS arg_COMPILE arg_LINK)
            string(REGEX REPLACE "^-Wl,(.*,)?" "" word "${option}")
            string(REGEX REPLACE "=.*" "" word "${word}")
            if(word IN_LIST words)
                list(APPEND mentioned ${name})
            endif()
        endforeach()
    endforeach()
    list(REMOVE_DUPLICATES mentioned)
    set(${named} ${mentioned} PARENT_SCOPE)
endfunction()

# Sets <bare> to the diagnostics of the probe built without options in
# build type <config>, or stops configure where even that cannot be built
# or run: then no try can show what the toolchain takes.
function(swapdemo_try_bare bare config)
    swapdemo_try_options(ran diagnostics "the probe without options" "${config}" OUTPUT output)
    if(NOT ran)
        message(FATAL_ERROR "swapdemo: configure cannot build and run a program with this "
            "toolchain even without options, so it cannot tell which hardening flags the "
            "toolchain takes. Without options, the probe printed:\n${output}")
    endif()
    set(${bare} "${diagnostics}" PARENT_SCOPE)
endfunction()

# Sets <taken> to those of the requests named after <config> that the
# toolchain takes in build type <config>. They are tried all together: in
# one try, where the toolchain takes them all, as it usually does. Where it
# does not, those that its diagnostics name are set aside and the rest tried
# again, and each set aside is then tried on top of all that was taken, so
# that a refusal costs a try or two and not one for every option. Where no
# diagnostic names an option, each is tried on top of those taken before it.
#
# What an option adds is seen against a try that came out clean, or else
# against the bare probe, which is built only where no try has come out
# clean.
function(swapdemo_decide_options taken config)
    set(candidates ${ARGN})
    set(bare "")
    set(compared FALSE)
    set(set_aside "")
    set(what "all ")
    while(candidates)
        list(LENGTH candidates count)
        swapdemo_try_requests(all_taken named "${what}${count} build options together"
            "${config}" "${bare}" ${candidates})
        set(what "")
        if(all_taken)
            set(compared TRUE)
            break()
        elseif(named)
            list(REMOVE_ITEM candidates ${named})
            list(APPEND set_aside ${named})
        elseif(compared)
            break()
        else()
            # Compares the same try again, which builds nothing.
            swapdemo_try_bare(bare "${config}")
            set(compared TRUE)
        endif()
    endwhile()

    set(accepted "")
    if(all_taken)
        set(accepted ${candidates})
    else()
        list(PREPEND set_aside ${candidates})
    endif()
    foreach(name IN LISTS set_aside)
        swapdemo_try_requests(one_taken named ${name} "${config}" "${bare}" ${accepted} ${name})
        if(NOT one_taken AND NOT compared)
            swapdemo_try_bare(bare "${config}")
            set(compared TRUE)
            swapdemo_try_requests(one_taken named ${name} "${config}" "${bare}" ${accepted} ${name})
        endif()
        if(one_taken)
            list(APPEND accepted ${name})
        endif()
    endforeach()
    set(${taken} ${accepted} PARENT_SCOPE)
endfunction()

# Decides every option asked for so far, for each build type that the
# generator builds, and puts those taken on their targets, limited to the
# build types that take them; for each refused protection, one notice names
# it and what it costs.
function(swapdemo_use_checked_options)
    get_property(names GLOBAL PROPERTY SWAPDEMO_CHECKED_OPTIONS)
    set_property(GLOBAL PROPERTY SWAPDEMO_CHECKED_OPTIONS "")
    if(NOT names)
        return()
    endif()
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    # No build type adds no flags of its own, as None does.
    if(multi_config)
        set(configs ${CMAKE_CONFIGURATION_TYPES})
    elseif(CMAKE_BUILD_TYPE)
        set(configs ${CMAKE_BUILD_TYPE})
    else()
        set(configs None)
    endif()

    foreach(config IN LISTS configs)
        set(wanted "")
        foreach(name IN LISTS names)
            swapdemo_read_request(${name})
            string(TOUPPER "${arg_CONFIGS}" wanted_in)
            string(TOUPPER "${config}" upper)
            if(NOT arg_CONFIGS OR upper IN_LIST wanted_in)
                list(APPEND wanted ${name})
            endif()
        endforeach()
        if(wanted)
            swapdemo_decide_options(taken "${config}" ${wanted})
        endif()
        foreach(name IN LISTS wanted)
            if(name IN_LIST taken)
                set_property(GLOBAL APPEND PROPERTY "SWAPDEMO_TAKEN_${name}" "${config}")
            else()
                set_property(GLOBAL APPEND PROPERTY "SWAPDEMO_REFUSED_${name}" "${config}")
            endif()
        endforeach()
    endforeach()

    foreach(name IN LISTS names)
        swapdemo_read_request(${name})
        get_property(taken_in GLOBAL PROPERTY "SWAPDEMO_TAKEN_${name}")
        get_property(refused_in GLOBAL PROPERTY "SWAPDEMO_REFUSED_${name}")
        set_property(GLOBAL PROPERTY "SWAPDEMO_TAKEN_${name}" "")
        set_property(GLOBAL PROPERTY "SWAPDEMO_REFUSED_${name}" "")
        if(refused_in AND arg_COST)
            set(where "")
            if(taken_in)
                list(JOIN refused_in ", " where)
                set(where " in ${where} builds")
            endif()
            message(NOTICE "swapdemo: this toolchain does not take ${name}${where}; "
                           "building without it, so ${arg_COST}")
        endif()
        if(NOT taken_in)
            continue()
        endif()
        # A single-config build directory is configured anew for another
        # build type, so only a multi-config one needs the build type named.
        set(compile ${arg_COMPILE})
        set(link ${arg_LINK})
        if(multi_config AND (refused_in OR arg_CONFIGS))
            list(JOIN taken_in "," configs)
            set(compile "$<$<CONFIG:${configs}>:${arg_COMPILE}>")
            set(link "$<$<CONFIG:${configs}>:${arg_LINK}>")
        endif()
        if(arg_COMPILE)
            target_compile_options(${target} ${scope} "${compile}")
        endif()
        if(arg_LINK)
            target_link_options(${target} ${scope} "${link}")
        endif()
    endforeach()
endfunction()
