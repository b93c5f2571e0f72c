include_guard(GLOBAL)
include(CMakeCheckCompilerFlagCommonPatterns)
include(CheckCompilerFlag)
include(CMakePushCheckState)

# The options that swapdemo's build adds, decided from the table in
# BuildOptions.md. What a compiler version has is known, so a row that the
# compiler is too old for is never tried. Only what no version tells is
# tried, in the C locale and decided by exit status and CMake's own failure
# patterns, never by a message in the user's language: whether the user's
# own flags clash with the compile options (-mindirect-branch=thunk with
# -fcf-protection, say), with -Werror, since GCC only warns of some clashes;
# which link options the linker takes, with -Wl,--fatal-warnings, since lld
# only warns of a -z value it does not know; and whether a static PIE runs,
# which the C library's start-up files decide. Each check is named for all
# that its answer depends on, so that a change of compiler or flags in a
# build directory asks again, and configuring again asks nothing.

set(SWAPDEMO_BUILD_OPTIONS_TABLE "${CMAKE_CURRENT_LIST_DIR}/BuildOptions.md")

# Reads the table into row_<n>_<column> in the caller's scope, for n from 1
# to <count>: compile and link (lists of options; compile_text and link_text
# as written), for, where (a list), gcc, clang, instead and cost; and name,
# as the notices name a row: by its link options, or else by its compile
# options without the -U that clears a packager's own; row_names lists them.
macro(swapdemo_read_table count)
    file(STRINGS "${SWAPDEMO_BUILD_OPTIONS_TABLE}" lines ENCODING UTF-8 REGEX "^\\| (`-|\\|)")
    set(${count} 0)
    set(row_names "")
    foreach(line IN LISTS lines)
        math(EXPR ${count} "${${count}} + 1")
        set(n ${${count}})
        string(REGEX REPLACE "^\\||\\|$|`" "" line "${line}")
        string(REPLACE "|" ";" cells "${line}")
        list(TRANSFORM cells STRIP)
        foreach(column IN ITEMS compile_text link_text for where gcc clang instead cost)
            list(POP_FRONT cells row_${n}_${column})
        endforeach()
        separate_arguments(row_${n}_compile UNIX_COMMAND "${row_${n}_compile_text}")
        list(TRANSFORM row_${n}_compile REPLACE "<source>" "${PROJECT_SOURCE_DIR}")
        list(TRANSFORM row_${n}_compile REPLACE "<build>" "${PROJECT_BINARY_DIR}")
        separate_arguments(row_${n}_link UNIX_COMMAND "${row_${n}_link_text}")
        string(REPLACE ", " ";" row_${n}_where "${row_${n}_where}")
        set(row_${n}_name ${row_${n}_link})
        if(NOT row_${n}_name)
            set(row_${n}_name ${row_${n}_compile})
            list(FILTER row_${n}_name EXCLUDE REGEX "^-U")
        endif()
        list(JOIN row_${n}_name " " row_${n}_name)
        list(APPEND row_names "${row_${n}_name}")
    endforeach()
endmacro()

# Sets <result> to whether the compiler takes COMPILE, or with LINKS, whether
# link-probe.cpp compiled with COMPILE links with LINK without a warning and,
# with RUN, runs (through CMAKE_CROSSCOMPILING_EMULATOR where there is one),
# in build type <config>. A compile is CMake's own check, reset so that a
# parent project's CMAKE_REQUIRED_* cannot reach it. A link does what neither
# CheckSourceRuns (no failure patterns) nor CheckLinkerFlag (no run) can
# alone, with the failure patterns of both; ld.bfd names an option that it
# ignores as it sees it.
function(swapdemo_check result label config)
    cmake_parse_arguments(PARSE_ARGV 3 arg "LINKS;RUN" "" "COMPILE;LINK")
    string(TOUPPER "${config}" upper)
    string(SHA1 asked "${ARGN}|${CMAKE_CXX_COMPILER}|${CMAKE_CXX_COMPILER_VERSION}|\
${CMAKE_CXX_FLAGS}|${CMAKE_CXX_FLAGS_${upper}}|${CMAKE_EXE_LINKER_FLAGS}|\
${CMAKE_EXE_LINKER_FLAGS_${upper}}|${CMAKE_CROSSCOMPILING_EMULATOR}")
    string(SUBSTRING "${asked}" 0 8 asked)
    string(MAKE_C_IDENTIFIER "SWAPDEMO_${label}_${asked}_${config}" var)
    string(TOUPPER "${var}" var)
    set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
    if(NOT arg_LINKS)
        cmake_push_check_state(RESET)
        check_compiler_flag(CXX "${arg_COMPILE};-Werror" ${var})
        cmake_pop_check_state()
    elseif(NOT DEFINED ${var})
        message(CHECK_START "Performing Test ${var}")
        check_compiler_flag_common_patterns(patterns)
        list(REMOVE_ITEM patterns FAIL_REGEX)
        foreach(option IN LISTS arg_LINK)
            string(REGEX REPLACE "^-Wl,-z," "-z " option "${option}")
            string(REGEX REPLACE "([][+.*?()^$])" [[\\\1]] option "${option}")
            list(APPEND patterns "warning: .*${option}.* ignored")
        endforeach()
        # try_compile passes on CMAKE_EXE_LINKER_FLAGS, but not the build type's.
        list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_EXE_LINKER_FLAGS_${upper})
        set(try "${CMAKE_BINARY_DIR}${CMAKE_FILES_DIRECTORY}/swapdemo-links"
            "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/link-probe.cpp"
            COMPILE_DEFINITIONS ${arg_COMPILE} LINK_OPTIONS ${arg_LINK} -Wl,--fatal-warnings)
        set(locale "$ENV{LC_ALL}")
        set(ENV{LC_ALL} C)
        # A run through an emulator that is not there would refuse the static
        # PIE for the wrong reason, so configure stops instead, and says why.
        if(arg_RUN AND CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
            list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
            find_program(found "${emulator}" NO_CACHE)
            if(NOT found)
                message(FATAL_ERROR "swapdemo: configure runs a program built for "
                    "${CMAKE_SYSTEM_PROCESSOR} to tell whether a static PIE works here, and "
                    "cannot: the emulator ${emulator} (CMAKE_CROSSCOMPILING_EMULATOR) is not an "
                    "executable program, nor one found on PATH")
            endif()
        endif()
        # try_run caches its results, so they are named for the check.
        if(arg_RUN AND (NOT CMAKE_CROSSCOMPILING OR CMAKE_CROSSCOMPILING_EMULATOR))
            try_run(${var}_EXITCODE ${var}_LINKED ${try} COMPILE_OUTPUT_VARIABLE output
                RUN_OUTPUT_VARIABLE run_output)
        else()
            try_compile(${var}_LINKED ${try} OUTPUT_VARIABLE output)
            set(${var}_EXITCODE 0)
        endif()
        set(ENV{LC_ALL} "${locale}")
        set(passed FALSE)
        if(${var}_LINKED AND "${${var}_EXITCODE}" EQUAL 0)
            set(passed TRUE)
        endif()
        foreach(pattern IN LISTS patterns)
            if(output MATCHES "${pattern}")
                set(passed FALSE)
            endif()
        endforeach()
        set(${var} ${passed} CACHE INTERNAL "swapdemo: ${arg_COMPILE} ${arg_LINK}")
        if(passed)
            message(CHECK_PASS "Success")
        else()
            message(CHECK_FAIL "Failed")
        endif()
    endif()
    set(${result} ${${var}} PARENT_SCOPE)
endfunction()

# Sets <taken> to those of <rows> that build type <config> takes, checked as
# <kind> (COMPILES or LINKS): all where they pass together, or else each that
# passes on top of those taken before it, as -Werror=format-security needs
# -Wformat.
function(swapdemo_take taken kind config)
    list(JOIN ARGN "," all)
    set(sets ALL "${all}")
    set(${taken} "")
    while(all AND sets)
        list(POP_FRONT sets label rows)
        string(REPLACE "," ";" rows "${rows}")
        set(how ${kind})
        set(compile "")
        set(link "")
        foreach(n IN LISTS ${taken} rows)
            list(APPEND compile ${row_${n}_compile})
            list(APPEND link ${row_${n}_link})
            if(row_${n}_${column} STREQUAL "run")
                set(how ${kind} RUN)
            endif()
        endforeach()
        swapdemo_check(passed "${kind}_${label}" "${config}" ${how} COMPILE ${compile} LINK ${link})
        if(passed)
            list(APPEND ${taken} ${rows})
        elseif(label STREQUAL "ALL")
            foreach(n IN LISTS rows)
                list(APPEND sets "${row_${n}_name}" ${n})
            endforeach()
        endif()
    endwhile()
    set(${taken} ${${taken}} PARENT_SCOPE)
endfunction()

# Sets <out> to <values> in the build types <some>: as they are where that is
# every build type, and as a generator expression where it is not.
function(swapdemo_in_configs out some)
    set(values "${ARGN}")
    if(values AND NOT some STREQUAL configs)
        list(JOIN some "," some)
        set(values "$<$<CONFIG:${some}>:${values}>")
    endif()
    set(${out} "${values}" PARENT_SCOPE)
endfunction()

# swapdemo_use_build_options(ALL <target> PIE <target> [STATIC <target>])
#
# Puts the table's options that this compiler and target have on three
# interface targets: ALL for everything built, PIE for every program that
# is not linked statically, and STATIC for the static swapdemo, which falls
# back to the PIE options where a static PIE does not link and run. Writes
# what became of each row, in each build type, to build-options.md.
function(swapdemo_use_build_options)
    cmake_parse_arguments(PARSE_ARGV 0 target "" "ALL;PIE;STATIC" "")
    string(REPLACE "GNU" "GCC" compiler "${CMAKE_CXX_COMPILER_ID}")
    string(TOLOWER "${compiler}" column)
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" version "${CMAKE_CXX_COMPILER_VERSION}")
    if(NOT compiler MATCHES "^(GCC|Clang)$")
        message(NOTICE "swapdemo: the build options' table knows GCC and Clang, not "
            "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}; building with that compiler's "
            "defaults and none of the table's options, so the program is less hardened")
        return()
    endif()
    set(traits any optimised)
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
    if(target_STATIC)
        list(APPEND wanted static)
    endif()
    # No build type adds no flags of its own, as None does.
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    set(configs ${CMAKE_BUILD_TYPE})
    if(multi_config)
        set(configs ${CMAKE_CONFIGURATION_TYPES})
    elseif(NOT configs)
        set(configs None)
    endif()

    # What every build type shares: whether a row is for this build at all,
    # and whether the compiler is too old for it. Of the rest, each build
    # type tries the link rows, and the compile rows against the user's flags.
    swapdemo_read_table(count)
    foreach(n RANGE 1 ${count})
        set(since "${row_${n}_${column}}")
        set(foreign ${row_${n}_where})
        list(REMOVE_ITEM foreign ${traits})
        list(FIND row_names "${row_${n}_instead}" instead)
        math(EXPR instead "${instead} + 1")
        set(why "")
        if(NOT row_${n}_for IN_LIST wanted)
            set(why "not asked for")
        elseif(row_${n}_for STREQUAL "reproducible" AND CMAKE_CXX_FLAGS MATCHES "-prefix-map=")
            set(why "your flags bring their own")
        elseif(foreign OR since STREQUAL "—")
            set(why "not for this target")
        elseif(instead AND NOT lacked_${instead})
            set(why "it stands in for ${row_${n}_instead} only where the compiler lacks that")
        elseif(since MATCHES "^[0-9.]+$" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS since)
            string(REGEX REPLACE "(\\.0)+$" "" since "${since}")
            set(why "the compiler is too old (${compiler} ${since} has it)")
            set(lacked_${n} "${compiler} ${version} lacks ${row_${n}_name} (${compiler} ${since} \
has it)")
            set(notice_${n} "${lacked_${n}}; building without it")
        elseif(instead)
            set(notice_${instead} "${lacked_${instead}}; building with ${row_${n}_name} instead")
        endif()
        foreach(config IN LISTS configs)
            set(why_${n}_${config} "used")
            if(why)
                set(why_${n}_${config} "left out: ${why}")
            elseif("optimised" IN_LIST row_${n}_where
                    AND NOT config MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
                set(why_${n}_${config} "left out: not for this build type")
            elseif(since MATCHES "^(link|run)$")
                list(APPEND linking_${config} ${n})
            elseif(row_${n}_compile AND NOT row_${n}_for STREQUAL "reproducible")
                list(APPEND compiling_${config} ${n})
            endif()
        endforeach()
    endforeach()

    # Only the user's own flags can clash with the compile options: with none
    # but CMake's own for the build type, the table has said all there is.
    string(STRIP "${CMAKE_CXX_FLAGS}" own_flags)
    foreach(config IN LISTS configs)
        string(TOUPPER "${config}" upper)
        string(STRIP "${CMAKE_CXX_FLAGS_${upper}}" flags)
        string(STRIP "${CMAKE_CXX_FLAGS_${upper}_INIT}" default_flags)
        set(compiled ${compiling_${config}})
        if(NOT own_flags STREQUAL "" OR NOT flags STREQUAL default_flags)
            swapdemo_take(compiled COMPILES "${config}" ${compiling_${config}})
        endif()
        swapdemo_take(linked LINKS "${config}" ${linking_${config}})
        foreach(n IN LISTS compiling_${config} linking_${config})
            if(n IN_LIST compiling_${config} AND NOT n IN_LIST compiled)
                set(why_${n}_${config} "left out: clashes with your flags")
            elseif(n IN_LIST linking_${config} AND NOT n IN_LIST linked)
                set(why_${n}_${config} "left out: the toolchain refused it")
            endif()
        endforeach()
    endforeach()

    # Each row on its target, in the build types that take it; one notice for
    # each row left out for this toolchain; and the record of it all.
    list(JOIN configs " | " header)
    set(header "| row | compile | link | for | ${header} |")
    string(REGEX REPLACE "[^|]+" " --- " rule "${header}")
    set(record "# What this build was built with\n\nEach row of cmake/BuildOptions.md, named as \
configure's notices name it, for ${compiler} ${version} on ${CMAKE_SYSTEM_PROCESSOR}, and what \
became of it in each build type.\n\n${header}\n${rule}\n")
    foreach(n RANGE 1 ${count})
        string(REGEX REPLACE "(.+)" "`\\1`" compile "${row_${n}_compile_text}")
        string(REGEX REPLACE "(.+)" "`\\1`" link "${row_${n}_link_text}")
        string(APPEND record "| `${row_${n}_name}` | ${compile} | ${link} | ${row_${n}_for} |")
        set(taking "")
        set(refusing "")
        set(refusal "")
        foreach(config IN LISTS configs)
            string(APPEND record " ${why_${n}_${config}} |")
            if(why_${n}_${config} STREQUAL "used")
                list(APPEND taking ${config})
            elseif(why_${n}_${config} MATCHES "clashes|refused")
                list(APPEND refusing ${config})
                string(APPEND refusal "${why_${n}_${config}}")
            endif()
        endforeach()
        string(APPEND record "\n")
        string(TOUPPER "${row_${n}_for}" for)
        set(target ${target_ALL})
        if(for MATCHES "^(PIE|STATIC)$")
            set(target ${target_${for}})
        endif()
        if(taking)
            swapdemo_in_configs(compile "${taking}" ${row_${n}_compile})
            swapdemo_in_configs(link "${taking}" ${row_${n}_link})
            target_compile_options(${target} INTERFACE "${compile}")
            target_link_options(${target} INTERFACE "${link}")
        endif()
        set(where "")
        if(taking AND refusing)
            string(REPLACE ";" ", " where " in ${refusing} builds")
        endif()
        # A clash is named with the flags of the first build type that has it.
        if(refusal MATCHES "^left out: clashes")
            list(GET refusing 0 config)
            string(TOUPPER "${config}" upper)
            string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}" flags)
            set(notice_${n} "${row_${n}_name} clashes with this build's own flags (${flags})\
${where}; building without it")
        elseif(refusing AND row_${n}_${column} STREQUAL "run")
            set(notice_${n} "a program linked with ${row_${n}_name} does not link and run \
here${where}; linking a dynamic PIE instead")
            swapdemo_in_configs(pie "${refusing}" ${target_PIE})
            target_link_libraries(${target_STATIC} INTERFACE "${pie}")
        elseif(refusing)
            set(notice_${n} "this toolchain does not link with ${row_${n}_name}${where}; \
building without it")
        endif()
        if(notice_${n})
            message(NOTICE "swapdemo: ${notice_${n}}, so ${row_${n}_cost}")
        endif()
    endforeach()
    string(REPLACE "|  |" "| |" record "${record}")
    file(WRITE "${PROJECT_BINARY_DIR}/build-options.md" "${record}")
    message(STATUS "swapdemo: what became of each build option: "
        "${PROJECT_BINARY_DIR}/build-options.md")
endfunction()
