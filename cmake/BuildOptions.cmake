include(CheckCompilerFlag)
include(CheckSourceCompiles)
include(CheckSourceRuns)
include(CMakePushCheckState)

# The options that swapdemo's build adds, decided from the table in
# BuildOptions.md. What a compiler version has is known, so a row that the
# compiler is too old for is never tried. CMake's own checks try only what no
# version tells: whether the user's flags clash with the compile options
# (-mindirect-branch=thunk with -fcf-protection, say; with -Werror, as GCC
# only warns of some clashes), which link options the linker takes, and
# whether a static PIE runs, which the C library's start-up files decide.

# Sets <result> to whether build type <config> takes <rows>, the caller's row_<n>:
# as COMPILES, their compile options; as LINKS, link-probe.cpp built with all their
# options, and run where a row says so. A check is named for all its answer depends
# on, so that a change of compiler or flags asks again and nothing else does; it
# starts from a reset state, which a parent project's CMAKE_REQUIRED_* cannot reach.
function(swapdemo_check result kind label config)
    set(compile "")
    set(link "")
    set(decided_by "")
    foreach(n IN LISTS ARGN)
        list(APPEND compile ${row_${n}_compile})
        list(APPEND link ${row_${n}_link})
        list(APPEND decided_by ${row_${n}_${compiler}})
    endforeach()
    string(TOUPPER "${config}" upper)
    string(SHA1 asked "${compile}|${link}|${CMAKE_CXX_COMPILER}|${CMAKE_CXX_COMPILER_VERSION}|\
${CMAKE_CXX_FLAGS}|${CMAKE_CXX_FLAGS_${upper}}|${CMAKE_EXE_LINKER_FLAGS}|\
${CMAKE_EXE_LINKER_FLAGS_${upper}}|${CMAKE_CROSSCOMPILING_EMULATOR}")
    string(SUBSTRING "${asked}" 0 8 asked)
    string(MAKE_C_IDENTIFIER "SWAPDEMO_${kind}_${label}_${asked}_${config}" var)
    # An emulator that is not there would refuse the static PIE for the wrong
    # reason, so configure stops instead, and says why.
    string(REGEX MATCH "^[^;]+" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    find_program(found "${emulator}" NO_CACHE)
    if("run" IN_LIST decided_by AND CMAKE_CROSSCOMPILING AND emulator AND NOT found)
        message(FATAL_ERROR "swapdemo: configure runs a program built for "
            "${CMAKE_SYSTEM_PROCESSOR} to tell whether a static PIE works here, and cannot: the "
            "emulator ${emulator} (CMAKE_CROSSCOMPILING_EMULATOR) is not an executable program, "
            "nor one found on PATH")
    endif()
    cmake_push_check_state(RESET)
    set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
    if(kind STREQUAL "COMPILES")
        check_compiler_flag(CXX "${compile};-Werror" ${var})
    else()
        list(JOIN compile " " CMAKE_REQUIRED_FLAGS)
        # First, so that ld.bfd fails on a -z option it ignores as it reads it.
        set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,--fatal-warnings ${link})
        # try_compile passes on CMAKE_EXE_LINKER_FLAGS, but not the build type's.
        list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_EXE_LINKER_FLAGS_${upper})
        file(READ "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/link-probe.cpp" probe)
        if("run" IN_LIST decided_by AND (NOT CMAKE_CROSSCOMPILING OR emulator))
            check_source_runs(CXX "${probe}" ${var})
        else()
            check_source_compiles(CXX "${probe}" ${var})
        endif()
    endif()
    cmake_pop_check_state()
    set(${result} ${${var}} PARENT_SCOPE)
endfunction()

# Tries <rows> in build type <config> as <kind>: all together, or else each on
# top of those taken before it (-Werror=format-security needs -Wformat); a row
# that fails is left out for <reason>.
function(swapdemo_take kind config reason)
    if(ARGN)
        swapdemo_check(passed ${kind} ALL "${config}" ${ARGN})
    endif()
    set(taken "")
    foreach(n IN LISTS ARGN)
        if(NOT passed)
            swapdemo_check(passed_too ${kind} "${row_${n}_name}" "${config}" ${taken} ${n})
        endif()
        if(passed OR passed_too)
            list(APPEND taken ${n})
        else()
            set(why_${n}_${config} "left out: ${reason}" PARENT_SCOPE)
        endif()
    endforeach()
endfunction()

# swapdemo_use_build_options([<for> <target>]...) puts the options of the rows
# for each <for> given (warning, hardening, PIE, static, reproducible) that this
# compiler and target have on its interface <target>, and the PIE target on the
# static one where a static PIE does not link and run. It writes what became of
# each row, in each build type, to build-options.md.
function(swapdemo_use_build_options)
    cmake_parse_arguments(PARSE_ARGV 0 target "" "warning;hardening;PIE;static;reproducible" "")
    string(REPLACE "GNU" "GCC" compiler "${CMAKE_CXX_COMPILER_ID}")
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" version "${CMAKE_CXX_COMPILER_VERSION}")
    if(NOT compiler MATCHES "^(GCC|Clang)$")
        message(NOTICE "swapdemo: the build options' table knows GCC and Clang, not "
            "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}; building with that compiler's "
            "defaults and none of the table's options, so the program is less hardened")
        return()
    endif()
    string(REGEX REPLACE "^(x86_64|AMD64|amd64|i[3-6]86|x86)$" x86 arch "${CMAKE_SYSTEM_PROCESSOR}")
    string(REGEX REPLACE "^(aarch64|arm64|ARM64)$" AArch64 arch "${arch}")
    set(traits any optimised ${arch})
    if(WIN32)
        list(APPEND traits native PE)
    elseif(CMAKE_EXECUTABLE_FORMAT STREQUAL "ELF")
        list(APPEND traits native ELF)
    endif()
    # No build type adds no flags of its own, as None does.
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    set(configs ${CMAKE_BUILD_TYPE})
    if(multi_config)
        set(configs ${CMAKE_CONFIGURATION_TYPES})
    elseif(NOT configs)
        set(configs None)
    endif()

    # Each row of the table, as row_<n>_<column>, named as the notices name it:
    # by its link options, or else by its compile options without the -U that
    # clears a packager's own. Whether a row is for this build, and whether the
    # compiler is too old for it, holds in every build type; each build type
    # then tries the link rows, and the compile rows against the user's flags.
    file(STRINGS "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/BuildOptions.md" lines ENCODING UTF-8
        REGEX "^\\| (`-|\\|)")
    list(LENGTH lines count)
    set(row_names "")
    foreach(n RANGE 1 ${count})
        list(POP_FRONT lines line)
        string(REGEX REPLACE "^\\||\\|$|`" "" line "${line}")
        string(REPLACE "|" ";" cells "${line}")
        list(TRANSFORM cells STRIP)
        foreach(cell IN ITEMS compile_text link_text for where GCC Clang instead cost)
            list(POP_FRONT cells row_${n}_${cell})
        endforeach()
        separate_arguments(row_${n}_compile UNIX_COMMAND "${row_${n}_compile_text}")
        list(TRANSFORM row_${n}_compile REPLACE "<source>" "${PROJECT_SOURCE_DIR}")
        list(TRANSFORM row_${n}_compile REPLACE "<build>" "${PROJECT_BINARY_DIR}")
        separate_arguments(row_${n}_link UNIX_COMMAND "${row_${n}_link_text}")
        string(REGEX REPLACE "^-U[^ ]+ " "" row_${n}_name "${row_${n}_compile_text}")
        if(row_${n}_link)
            set(row_${n}_name "${row_${n}_link_text}")
        endif()
        list(APPEND row_names "${row_${n}_name}")

        set(since "${row_${n}_${compiler}}")
        string(REGEX REPLACE "(\\.0)+$" "" since_text "${since}")
        string(REPLACE ", " ";" foreign "${row_${n}_where}")
        list(REMOVE_ITEM foreign ${traits})
        list(FIND row_names "${row_${n}_instead}" instead)
        math(EXPR instead "${instead} + 1")
        set(why "")
        if(NOT target_${row_${n}_for})
            set(why "not asked for")
        elseif(row_${n}_for STREQUAL "reproducible" AND CMAKE_CXX_FLAGS MATCHES "-prefix-map=")
            set(why "your flags bring their own")
        elseif(foreign OR since STREQUAL "—")
            set(why "not for this target")
        elseif(instead AND NOT notice_${instead})
            set(why "it stands in for ${row_${n}_instead} only where the compiler lacks that")
        elseif(since MATCHES "^[0-9.]+$" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS since)
            set(why "the compiler is too old (${compiler} ${since_text} has it)")
            set(notice_${n} "${compiler} ${version} lacks ${row_${n}_name} (${compiler} \
${since_text} has it); building without it")
        elseif(instead)
            string(REPLACE "without it" "with ${row_${n}_name} instead" notice_${instead}
                "${notice_${instead}}")
        endif()
        foreach(config IN LISTS configs)
            set(why_${n}_${config} "used")
            if(why)
                set(why_${n}_${config} "left out: ${why}")
            elseif(row_${n}_where MATCHES "optimised"
                    AND NOT config MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
                set(why_${n}_${config} "left out: not for this build type")
            elseif(since MATCHES "^(link|run)$")
                list(APPEND linking_${config} ${n})
            elseif(row_${n}_compile AND NOT row_${n}_for STREQUAL "reproducible")
                list(APPEND compiling_${config} ${n})
            endif()
        endforeach()
    endforeach()
    foreach(config IN LISTS configs)
        string(TOUPPER "${config}" upper)
        string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}" flags_${config})
        string(STRIP "${CMAKE_CXX_FLAGS_${upper}_INIT}" default_flags)
        # With only CMake's own flags for the build type, nothing can clash.
        if(NOT flags_${config} STREQUAL default_flags)
            swapdemo_take(COMPILES "${config}" "clashes with your flags" ${compiling_${config}})
        endif()
        swapdemo_take(LINKS "${config}" "the toolchain refused it" ${linking_${config}})
    endforeach()

    # Each row on its target, in the build types that take it; one notice for
    # each row left out for this toolchain; and the record of it all.
    list(JOIN configs " | " header)
    set(header "| row | compile | link | for | ${header} |")
    string(REGEX REPLACE "[^|]+" " --- " rule "${header}")
    set(record "# What this build was built with\n\nWhat became of each row of \
cmake/BuildOptions.md for ${compiler} ${version} on ${CMAKE_SYSTEM_PROCESSOR}, by build type, \
each row named as configure's notices name it.\n\n${header}\n${rule}\n")
    foreach(n RANGE 1 ${count})
        string(REGEX REPLACE "(.+)" "`\\1` " compile "${row_${n}_compile_text}")
        string(REGEX REPLACE "(.+)" "`\\1` " link "${row_${n}_link_text}")
        string(APPEND record "| `${row_${n}_name}` | ${compile}| ${link}| ${row_${n}_for} |")
        set(target ${target_${row_${n}_for}})
        set(taking "")
        set(refusing "")
        foreach(config IN LISTS configs)
            string(APPEND record " ${why_${n}_${config}} |")
            set(in_config "$<CONFIG:${config}>")
            if(NOT multi_config)
                set(in_config 1)
            endif()
            if(why_${n}_${config} STREQUAL "used")
                list(APPEND taking ${config})
                target_compile_options(${target} INTERFACE "$<${in_config}:${row_${n}_compile}>")
                target_link_options(${target} INTERFACE "$<${in_config}:${row_${n}_link}>")
            elseif(why_${n}_${config} MATCHES "clashes|refused")
                list(APPEND refusing ${config})
            endif()
            if(why_${n}_${config} MATCHES "refused" AND row_${n}_${compiler} STREQUAL "run")
                target_link_libraries(${target} INTERFACE "$<${in_config}:${target_PIE}>")
            endif()
        endforeach()
        string(APPEND record "\n")
        # A notice names the build types that go without a row where others take it.
        set(where "")
        if(taking AND refusing)
            string(REPLACE ";" ", " where " in ${refusing} builds")
        endif()
        if(NOT refusing)
        elseif(row_${n}_${compiler} STREQUAL "run")
            set(notice_${n} "a program linked with ${row_${n}_name} does not link and run \
here${where}; linking a dynamic PIE instead")
        elseif(row_${n}_${compiler} STREQUAL "link")
            set(notice_${n} "this toolchain does not link with ${row_${n}_name}${where}; \
building without it")
        else()
            # A clash is named with the flags of the first build type that has it.
            list(GET refusing 0 config)
            set(notice_${n} "${row_${n}_name} clashes with this build's own flags \
(${flags_${config}})${where}; building without it")
        endif()
        if(notice_${n})
            message(NOTICE "swapdemo: ${notice_${n}}, so ${row_${n}_cost}")
        endif()
    endforeach()
    file(WRITE "${PROJECT_BINARY_DIR}/build-options.md" "${record}")
    message(STATUS "swapdemo: what became of each build option: "
        "${PROJECT_BINARY_DIR}/build-options.md")
endfunction()
