include_guard(GLOBAL)
include(CMakeCheckCompilerFlagCommonPatterns)
include(CheckCompilerFlag)
include(CMakePushCheckState)

# The options that swapdemo's build adds, decided from the table in
# BuildOptions.md: what a compiler version has is known, so a row that the
# compiler is too old for is never tried, and configure names it in a notice.
# Only what no version tells is tried, each try in the C locale and decided
# by exit status and CMake's own failure patterns, never by reading a
# message in the user's language:
#
# - whether the user's own flags, where there are any, clash with the
#   compile options chosen (-mindirect-branch=thunk with -fcf-protection,
#   say): check_compiler_flag()
#   inside cmake_push_check_state(RESET), so that a parent project's
#   CMAKE_REQUIRED_* cannot reach it, with -Werror, since CMake's failure
#   patterns do not match a clash that GCC reports only as a warning, and the
#   empty program it compiles has nothing else to warn about;
# - which link options the linker takes, with -Wl,--fatal-warnings, since
#   lld only warns of a -z value it does not know;
# - whether a static PIE runs, which the C library's start-up files decide,
#   natively or through CMAKE_CROSSCOMPILING_EMULATOR; a cross build with no
#   emulator decides by the link. swapdemo_links() does this, since neither
#   CheckLinkerFlag (which runs nothing) nor CheckSourceRuns (which takes no
#   failure patterns) can.
#
# Everything is tried together first, in one check per build type, and one
# row at a time only where that fails. The answers are cached as those of
# every CMake check are: to try again after changing the compiler's or the
# linker's flags in a build directory, configure it afresh (cmake --fresh).

set(SWAPDEMO_BUILD_OPTIONS_TABLE "${CMAKE_CURRENT_LIST_DIR}/BuildOptions.md")

# What a static PIE must get right by itself before main: its own
# constructor, the C library's indirect functions and the C++ runtime's
# exception handling, whose unwinder must find its tables in a relocated
# binary. It writes through stdio: <iostream> alone costs half a second to
# compile when optimised.
set(SWAPDEMO_LINK_PROBE [[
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

# Reads the table into row_<n>_<column> in the caller's scope, for n from 1
# to <count>: compile, link (each a list of options), for, where (a list),
# gcc, clang and cost.
macro(swapdemo_read_table count)
    file(STRINGS "${SWAPDEMO_BUILD_OPTIONS_TABLE}" table_lines ENCODING UTF-8
        REGEX "^\\| (`-|\\|)")
    set(${count} 0)
    foreach(line IN LISTS table_lines)
        math(EXPR ${count} "${${count}} + 1")
        string(REGEX REPLACE "^\\||\\|$" "" line "${line}")
        string(REPLACE "`" "" line "${line}")
        string(REPLACE "|" ";" cells "${line}")
        list(TRANSFORM cells STRIP)
        set(index 0)
        foreach(column IN ITEMS compile link for where gcc clang cost)
            list(GET cells ${index} ${column})
            math(EXPR index "${index} + 1")
        endforeach()
        set(n ${${count}})
        separate_arguments(row_${n}_compile UNIX_COMMAND "${compile}")
        list(TRANSFORM row_${n}_compile REPLACE "<source>" "${PROJECT_SOURCE_DIR}")
        list(TRANSFORM row_${n}_compile REPLACE "<build>" "${PROJECT_BINARY_DIR}")
        separate_arguments(row_${n}_link UNIX_COMMAND "${link}")
        string(REPLACE ", " ";" row_${n}_where "${where}")
        foreach(column IN ITEMS for gcc clang cost)
            set(row_${n}_${column} "${${column}}")
        endforeach()
    endforeach()
endmacro()

# "13.0.0" as "13", "2.95.3" as it is.
function(swapdemo_short_version out version)
    string(REGEX REPLACE "(\\.0)+$" "" version "${version}")
    set(${out} "${version}" PARENT_SCOPE)
endfunction()

# The cache variable of a check called <label> of <what> it asks in build
# type <config>: named for all of it, so that another question (with
# SWAPDEMO_HARDEN or SWAPDEMO_STATIC changed, or other rows beneath a row
# tried alone) is asked anew.
function(swapdemo_check_name out kind label config what)
    string(SHA1 asked "${what}")
    string(SUBSTRING "${asked}" 0 8 asked)
    string(MAKE_C_IDENTIFIER "SWAPDEMO_${kind}_${label}_${asked}_${config}" name)
    string(TOUPPER "${name}" name)
    set(${out} ${name} PARENT_SCOPE)
endfunction()

# Sets <result> to whether the compiler takes <options> on top of the
# build's own flags for build type <config>, warning of nothing; <label>
# names the check.
function(swapdemo_compiles result label config)
    swapdemo_check_name(var COMPILES "${label}" "${config}" "${ARGN}")
    cmake_push_check_state(RESET)
    set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
    check_compiler_flag(CXX "${ARGN};-Werror" ${var})
    cmake_pop_check_state()
    set(${result} ${${var}} PARENT_SCOPE)
endfunction()

# Sets <result> to whether the link probe, compiled with COMPILE and linked
# with LINK for build type <config>, links without a linker warning and,
# with RUN, runs; <label> names the check. CheckSourceRuns takes no failure patterns and shows no
# output, and CheckLinkerFlag runs nothing, so this does what both do: the
# C locale, CMake's common failure patterns and CheckLinkerFlag's own for an
# option that the linker ignores (ld.bfd only warns of a -z value it does
# not know, even with --fatal-warnings, and names it as it sees it), and a
# cached answer.
function(swapdemo_links result label config)
    cmake_parse_arguments(PARSE_ARGV 3 arg "RUN" "" "COMPILE;LINK")
    swapdemo_check_name(var LINKS "${label}" "${config}" "${ARGN}")
    if(NOT DEFINED ${var})
        message(CHECK_START "Performing Test ${var}")
        check_compiler_flag_common_patterns(patterns)
        list(REMOVE_ITEM patterns FAIL_REGEX)
        # ld.bfd names an option it ignores as the linker sees it: -z value.
        foreach(option IN LISTS arg_LINK)
            string(REGEX REPLACE "^-Wl,-z," "-z " option "${option}")
            string(REGEX REPLACE "([][+.*?()^$])" [[\\\1]] option "${option}")
            list(APPEND patterns "warning: .*${option}.* ignored")
        endforeach()
        set(dir "${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/swapdemo-links")
        file(WRITE "${dir}/probe.cpp" "${SWAPDEMO_LINK_PROBE}")
        set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
        # try_compile passes on CMAKE_EXE_LINKER_FLAGS, but not the build type's.
        string(TOUPPER "${config}" upper)
        list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_EXE_LINKER_FLAGS_${upper})
        foreach(name IN ITEMS LC_ALL LC_MESSAGES LANG)
            set(saved_${name} "$ENV{${name}}")
            set(ENV{${name}} C)
        endforeach()
        # The results are named for the check, as try_run caches them.
        set(try COMPILE_DEFINITIONS ${arg_COMPILE} LINK_OPTIONS ${arg_LINK} -Wl,--fatal-warnings)
        if(arg_RUN AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR))
            try_run(${var}_EXITCODE ${var}_LINKED "${dir}" "${dir}/probe.cpp" ${try}
                COMPILE_OUTPUT_VARIABLE output RUN_OUTPUT_VARIABLE run_output)
        else()
            try_compile(${var}_LINKED "${dir}" "${dir}/probe.cpp" ${try} OUTPUT_VARIABLE output)
            set(${var}_EXITCODE 0)
        endif()
        foreach(name IN ITEMS LC_ALL LC_MESSAGES LANG)
            set(ENV{${name}} "${saved_${name}}")
        endforeach()
        set(${var} FALSE)
        if(${var}_LINKED AND "${${var}_EXITCODE}" EQUAL 0)
            set(${var} TRUE)
            foreach(pattern IN LISTS patterns)
                if(output MATCHES "${pattern}")
                    set(${var} FALSE)
                endif()
            endforeach()
        endif()
        set(${var} ${${var}} CACHE INTERNAL "swapdemo: ${arg_COMPILE} ${arg_LINK}")
        if(${var})
            message(CHECK_PASS "Success")
        else()
            message(CHECK_FAIL "Failed")
        endif()
    endif()
    set(${result} ${${var}} PARENT_SCOPE)
endfunction()

# A run through an emulator that is not there would refuse the static PIE
# for the wrong reason, so configure stops instead, and says why.
function(swapdemo_require_emulator)
    if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR)
        return()
    endif()
    list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
    find_program(found "${emulator}" NO_CACHE)
    if(NOT found)
        message(FATAL_ERROR "swapdemo: configure runs a program built for "
            "${CMAKE_SYSTEM_PROCESSOR} to tell whether a static PIE works here, and cannot: "
            "the emulator ${emulator} (CMAKE_CROSSCOMPILING_EMULATOR) is not an executable "
            "program, nor one found on PATH")
    endif()
endfunction()

# swapdemo_use_build_options(ALL <target> PIE <target> [STATIC <target>])
#
# Puts the table's options that this compiler and target have on three
# interface targets: ALL for everything built, PIE for every program that
# is not linked statically, and STATIC for the static swapdemo, which falls
# back to the PIE options where a static PIE does not link and run.
function(swapdemo_use_build_options)
    cmake_parse_arguments(PARSE_ARGV 0 arg "" "ALL;PIE;STATIC" "")
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        set(compiler GCC)
        set(column gcc)
    elseif(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        set(compiler Clang)
        set(column clang)
    else()
        message(NOTICE "swapdemo: the build options' table knows GCC and Clang, not "
            "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}; building with that "
            "compiler's defaults and none of the table's options, so the program is less "
            "hardened")
        return()
    endif()
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" version "${CMAKE_CXX_COMPILER_VERSION}")

    set(traits any)
    if(WIN32)
        list(APPEND traits native PE)
    elseif(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
        list(APPEND traits native ELF)
    endif()
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
        list(APPEND traits x86)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
        list(APPEND traits AArch64)
    endif()
    set(wanted reproducible)
    if(SWAPDEMO_HARDEN)
        list(APPEND wanted warning hardening PIE)
    endif()
    if(arg_STATIC)
        list(APPEND wanted static)
    endif()
    # No build type adds no flags of its own, as None does.
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    if(multi_config)
        set(configs ${CMAKE_CONFIGURATION_TYPES})
    elseif(CMAKE_BUILD_TYPE)
        set(configs ${CMAKE_BUILD_TYPE})
    else()
        set(configs None)
    endif()
    set(optimised Release RelWithDebInfo MinSizeRel)

    # The rows that apply, each known to be had (the compiler's version says
    # so), or to be tried by linking or running.
    swapdemo_read_table(count)
    set(known "")
    set(linked "")
    set(ran "")
    set(groups "")
    set(lacking "")
    foreach(n RANGE 1 ${count})
        set(applies TRUE)
        foreach(trait IN LISTS row_${n}_where)
            if(NOT trait STREQUAL "optimised" AND NOT trait IN_LIST traits)
                set(applies FALSE)
            endif()
        endforeach()
        set(since "${row_${n}_${column}}")
        if(NOT row_${n}_for IN_LIST wanted OR NOT applies OR since STREQUAL "—")
            continue()
        endif()
        if(row_${n}_for STREQUAL "reproducible" AND CMAKE_CXX_FLAGS MATCHES "-f(file|debug)-prefix-map=")
            continue()
        endif()
        # A row is named by its link options, or else by its compile options
        # without the -U that clears a packager's own.
        set(name ${row_${n}_link})
        if(NOT name)
            set(name ${row_${n}_compile})
            list(FILTER name EXCLUDE REGEX "^-U")
        endif()
        list(JOIN name " " row_${n}_name)
        string(REGEX REPLACE "=.*" "" group "${row_${n}_name}")
        if(group IN_LIST groups)
            continue()
        endif()
        if(since MATCHES "^[0-9.]+$" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS since)
            swapdemo_short_version(since "${since}")
            list(APPEND lacking ${group})
            set(lacking_${group} "${compiler} ${version} lacks ${row_${n}_name} (${compiler} \
${since} has it)")
            set(lacking_${group}_cost "${row_${n}_cost}")
            continue()
        endif()
        list(APPEND groups ${group})
        if(group IN_LIST lacking)
            message(NOTICE "swapdemo: ${lacking_${group}}; building with ${row_${n}_name} "
                "instead, so ${lacking_${group}_cost}")
            list(REMOVE_ITEM lacking ${group})
        endif()
        if(since STREQUAL "link")
            list(APPEND linked ${n})
        elseif(since STREQUAL "run")
            list(APPEND ran ${n})
        else()
            list(APPEND known ${n})
        endif()
    endforeach()
    foreach(group IN LISTS lacking)
        message(NOTICE "swapdemo: ${lacking_${group}}; building without it, so "
            "${lacking_${group}_cost}")
    endforeach()
    set(run "")
    if(ran)
        swapdemo_require_emulator()
        set(run RUN)
    endif()

    # For each build type, the rows it takes.
    foreach(config IN LISTS configs)
        set(taken_${config} "")
        # The prefix map is not tried: it renames paths in the debug
        # information and nothing else, and its paths may hold spaces,
        # which a check's flags cannot.
        set(compiled "")
        set(options "")
        foreach(n IN LISTS known)
            if("optimised" IN_LIST row_${n}_where AND NOT config IN_LIST optimised)
                continue()
            elseif(NOT row_${n}_for STREQUAL "reproducible" AND row_${n}_compile)
                list(APPEND compiled ${n})
                list(APPEND options ${row_${n}_compile})
            else()
                list(APPEND taken_${config} ${n})
            endif()
        endforeach()
        # Only the user's own flags can clash with the options: with none but
        # CMake's own for the build type, the table has said all there is.
        string(TOUPPER "${config}" upper)
        string(STRIP "${CMAKE_CXX_FLAGS}" own_flags)
        string(STRIP "${CMAKE_CXX_FLAGS_${upper}}" config_flags)
        string(STRIP "${CMAKE_CXX_FLAGS_${upper}_INIT}" default_config_flags)
        if(own_flags STREQUAL "" AND config_flags STREQUAL default_config_flags)
            set(takes_all TRUE)
        else()
            swapdemo_compiles(takes_all ALL "${config}" ${options})
        endif()
        if(takes_all)
            list(APPEND taken_${config} ${compiled})
        else()
            # Each on top of those taken before it, as -Werror=format-security
            # needs -Wformat.
            set(taken_compile "")
            foreach(n IN LISTS compiled)
                swapdemo_compiles(takes_row "${row_${n}_name}" "${config}" ${taken_compile}
                    ${row_${n}_compile})
                if(takes_row)
                    list(APPEND taken_${config} ${n})
                    list(APPEND taken_compile ${row_${n}_compile})
                else()
                    list(APPEND clashed_${n} "${config}")
                endif()
            endforeach()
        endif()

        set(static_compile "")
        set(all_link "")
        foreach(n IN LISTS linked ran)
            list(APPEND all_link ${row_${n}_link})
            if(row_${n}_for STREQUAL "static")
                list(APPEND static_compile ${row_${n}_compile})
            endif()
        endforeach()
        swapdemo_links(takes_all ALL "${config}" ${run} COMPILE ${static_compile} LINK ${all_link})
        if(takes_all)
            list(APPEND taken_${config} ${linked} ${ran})
            continue()
        endif()
        # The linker's own rows together, then each of them where that fails,
        # then each static row on top of those taken.
        set(own "")
        set(own_link "")
        set(static "")
        foreach(n IN LISTS linked ran)
            if(row_${n}_for STREQUAL "static")
                list(APPEND static ${n})
            else()
                list(APPEND own ${n})
                list(APPEND own_link ${row_${n}_link})
            endif()
        endforeach()
        set(taken_link "")
        swapdemo_links(takes_own LINKER "${config}" LINK ${own_link})
        if(takes_own)
            list(APPEND taken_${config} ${own})
            set(taken_link ${own_link})
        else()
            list(APPEND static ${own})
        endif()
        foreach(n IN LISTS static)
            set(row_run "")
            if(n IN_LIST ran)
                set(row_run RUN)
            endif()
            swapdemo_links(takes_row "${row_${n}_name}" "${config}" ${row_run}
                COMPILE ${row_${n}_compile} LINK ${taken_link} ${row_${n}_link})
            if(takes_row)
                list(APPEND taken_${config} ${n})
                list(APPEND taken_link ${row_${n}_link})
            else()
                list(APPEND refused_${n} "${config}")
            endif()
        endforeach()
    endforeach()

    # Each row on its target, limited to the build types that take it where
    # that is not all of them, with one notice for each row refused.
    set(target_warning ${arg_ALL})
    set(target_hardening ${arg_ALL})
    set(target_reproducible ${arg_ALL})
    set(target_PIE ${arg_PIE})
    set(target_static ${arg_STATIC})
    foreach(n IN LISTS known linked ran)
        set(taking "")
        foreach(config IN LISTS configs)
            if(n IN_LIST taken_${config})
                list(APPEND taking ${config})
            endif()
        endforeach()
        set(refusing ${clashed_${n}} ${refused_${n}})
        set(where "")
        if(refusing AND taking)
            list(JOIN refusing ", " where)
            set(where " in ${where} builds")
        endif()
        if(clashed_${n})
            list(GET clashed_${n} 0 config)
            string(TOUPPER "${config}" upper)
            string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}" own_flags)
            message(NOTICE "swapdemo: ${row_${n}_name} clashes with this build's own flags "
                "(${own_flags})${where}; building without it, so ${row_${n}_cost}")
        elseif(refused_${n} AND n IN_LIST ran)
            message(NOTICE "swapdemo: a program linked with ${row_${n}_name} does not link "
                "and run here${where}; linking a dynamic PIE instead, so ${row_${n}_cost}")
        elseif(refused_${n})
            message(NOTICE "swapdemo: this toolchain does not link with ${row_${n}_name}"
                "${where}; building without it, so ${row_${n}_cost}")
        endif()
        if(NOT taking)
            if(n IN_LIST ran)
                target_link_libraries(${arg_STATIC} INTERFACE ${arg_PIE})
            endif()
            continue()
        endif()
        set(compile ${row_${n}_compile})
        set(link ${row_${n}_link})
        if(NOT taking STREQUAL configs)
            list(JOIN taking "," listed)
            set(compile "$<$<CONFIG:${listed}>:${compile}>")
            set(link "$<$<CONFIG:${listed}>:${link}>")
        endif()
        set(target ${target_${row_${n}_for}})
        if(row_${n}_compile)
            target_compile_options(${target} INTERFACE "${compile}")
        endif()
        if(row_${n}_link)
            target_link_options(${target} INTERFACE "${link}")
        endif()
    endforeach()
endfunction()
