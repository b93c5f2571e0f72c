include(CheckCompilerFlag)
include(CheckSourceCompiles)
include(CheckSourceRuns)
include(CMakePushCheckState)

# The options that swapdemo's build adds, from the table in BuildOptions.md,
# in four steps: reading the table; deciding each row, a plain function of
# what the build knows, so that a test can feed it toolchains that this
# machine lacks; checking what no compiler version tells; and putting each
# row on its target, with a record of it all. What a compiler version has is
# known, so a row that the compiler is too old for is never tried. CMake's
# own checks try only whether the user's flags clash with the compile options
# (-mindirect-branch=thunk with -fcf-protection, say; with -Werror, as GCC
# only warns of some clashes), which link options the linker takes, and
# whether a static PIE runs, which the C library's start-up files decide.

# Sets <prefix>_count to the number of rows of <table>, <prefix>_names to
# their names, and <prefix>_<n>_<column> to row <n>'s compile, link, for,
# where, GCC, Clang, instead, cost and name. A row is named as configure's
# notices name it: by its link options, or else by its compile options
# without the -U that clears a packager's own.
function(swapdemo_read_build_options table prefix)
    file(STRINGS "${table}" lines ENCODING UTF-8 REGEX "^\\| (`-|\\|)")
    set(names "")
    foreach(line IN LISTS lines)
        list(LENGTH names n)
        math(EXPR n "${n} + 1")
        string(REGEX REPLACE "^\\||\\|$|`" "" line "${line}")
        string(REPLACE "|" ";" cells "${line}")
        list(TRANSFORM cells STRIP)
        foreach(column IN ITEMS compile link for where GCC Clang instead cost)
            list(POP_FRONT cells ${column})
            set(${prefix}_${n}_${column} "${${column}}" PARENT_SCOPE)
        endforeach()
        string(REGEX REPLACE "^-U[^ ]+ " "" name "${compile}")
        if(link)
            set(name "${link}")
        endif()
        set(${prefix}_${n}_name "${name}" PARENT_SCOPE)
        list(APPEND names "${name}")
    endforeach()
    list(LENGTH names count)
    set(${prefix}_count ${count} PARENT_SCOPE)
    set(${prefix}_names ${names} PARENT_SCOPE)
endfunction()

# Sets <out> to the status of each row of TABLE in one build type, in the
# table's order; <out>_REASON_<n> to why row <n> was left out, for a person;
# <out>_NOTICE_<n> to what configure says of it, where anything; and
# <out>_COMPILES and <out>_LINKS to the rows used that only a check decides,
# as swapdemo_check_build_options takes them:
#
#   swapdemo_decide_build_options(<out> TABLE <file> COMPILER <GCC|Clang>
#       VERSION <version> PROCESSOR <processor> FORMAT <ELF|PE|WASM|...>
#       CONFIG <build type> FLAGS <the user's flags> ASKED <for>...
#       [CLASHES <row>...] [REFUSED <row>...])
#
# The statuses: used; not-asked, own-flags (FLAGS bring a prefix map),
# other-target, stands-in (for a row the compiler has), too-old,
# other-build-type; and clashes or refused, as the checks found the rows
# named in CLASHES (with FLAGS) and REFUSED (by the toolchain).
function(swapdemo_decide_build_options out)
    cmake_parse_arguments(PARSE_ARGV 1 the "" "TABLE;COMPILER;VERSION;PROCESSOR;FORMAT;CONFIG;FLAGS"
        "ASKED;CLASHES;REFUSED")
    swapdemo_read_build_options("${the_TABLE}" row)
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" version "${the_VERSION}")
    string(REGEX REPLACE "^(x86_64|AMD64|amd64|i[3-6]86|x86)$" x86 arch "${the_PROCESSOR}")
    string(REGEX REPLACE "^(aarch64|arm64|ARM64)$" AArch64 arch "${arch}")
    set(traits any optimised ${arch} ${the_FORMAT})
    if(the_FORMAT MATCHES "^(ELF|PE)$")
        list(APPEND traits native)
    endif()
    # Fortification needs the optimiser, so the table adds it only to the
    # build types that optimise. One that optimises by the user's flags
    # alone, as None does with a distribution's, is fortified only where they
    # define _FORTIFY_SOURCE, and CPPFLAGS, where distributions keep it, never
    # reach CMake.
    string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${the_FLAGS}")
    list(POP_BACK levels level)
    set(unfortified "")
    if(level AND NOT level MATCHES "-O0$" AND NOT the_FLAGS MATCHES "-D *_FORTIFY_SOURCE")
        set(unfortified "the ${the_CONFIG} build's flags (${the_FLAGS}) optimise but define no \
_FORTIFY_SOURCE, which only Release, RelWithDebInfo and MinSizeRel builds get of their own \
(CMake reads CXXFLAGS, not CPPFLAGS)")
    endif()
    set(statuses "")
    set(compiles "")
    set(links "")
    foreach(n RANGE 1 ${row_count})
        set(name "${row_${n}_name}")
        set(since "${row_${n}_${the_COMPILER}}")
        string(REGEX REPLACE "(\\.0)+$" "" since_text "${since}")
        string(REPLACE ", " ";" foreign "${row_${n}_where}")
        list(REMOVE_ITEM foreign ${traits})
        list(FIND row_names "${row_${n}_instead}" instead)
        set(instead_status "")
        if(instead GREATER_EQUAL 0)
            list(GET statuses ${instead} instead_status)
        endif()
        set(notice "")
        if(NOT row_${n}_for IN_LIST the_ASKED)
            set(status not-asked "not asked for")
        elseif(row_${n}_compile MATCHES "-prefix-map=" AND the_FLAGS MATCHES "-prefix-map=")
            set(status own-flags "your flags bring their own")
        elseif(foreign OR since STREQUAL "—")
            set(status other-target "not for this target")
        elseif(instead_status AND NOT instead_status STREQUAL "too-old")
            set(status stands-in
                "it stands in for ${row_${n}_instead} only where the compiler lacks that")
        elseif(since MATCHES "^[0-9.]+$" AND the_VERSION VERSION_LESS since)
            set(status too-old
                "${the_COMPILER} ${version} lacks ${name} (${the_COMPILER} ${since_text} has it)")
        elseif(row_${n}_where MATCHES "optimised"
                AND NOT the_CONFIG MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
            set(status other-build-type "not for this build type")
            set(notice "${unfortified}")
            set(unfortified "")
        elseif(name IN_LIST the_CLASHES)
            set(status clashes "${name} clashes with this build's own flags (${the_FLAGS})")
        elseif(name IN_LIST the_REFUSED AND since STREQUAL "run")
            set(status refused "a program linked with ${name} does not link and run here")
        elseif(name IN_LIST the_REFUSED)
            set(status refused "this toolchain does not link with ${name}")
        else()
            set(status used "")
            set(checked "${name}|${row_${n}_compile}|${row_${n}_link}|${since}")
            if(since MATCHES "^(link|run)$")
                list(APPEND links "${checked}")
            elseif(row_${n}_compile AND NOT row_${n}_for STREQUAL "reproducible")
                list(APPEND compiles "${checked}")
            endif()
        endif()
        list(POP_FRONT status word)
        list(APPEND statuses ${word})
        if(word MATCHES "^(too-old|clashes|refused)$")
            set(notice "${status}")
        endif()
        set(${out}_REASON_${n} "${status}" PARENT_SCOPE)
        set(${out}_NOTICE_${n} "${notice}" PARENT_SCOPE)
    endforeach()
    set(${out} ${statuses} PARENT_SCOPE)
    set(${out}_COMPILES ${compiles} PARENT_SCOPE)
    set(${out}_LINKS ${links} PARENT_SCOPE)
endfunction()

# Sets <out> to the names of the rows that build type <config> does not take
# as <kind>, each row given as "<name>|<compile>|<link>|<GCC or Clang column>":
# COMPILES, their compile options; LINKS, link-probe.cpp built with all their
# options, and run where a row says so. The rows are tried together, or else
# each on top of those taken before it (-Werror=format-security needs
# -Wformat). A check is named for all its answer depends on, so that a change
# of compiler or flags asks again and nothing else does; it starts from a
# reset state, which a parent project's CMAKE_REQUIRED_* cannot reach.
function(swapdemo_check_build_options out kind config)
    string(TOUPPER "${config}" upper)
    string(REGEX MATCH "^[^;]+" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    find_program(found "${emulator}" NO_CACHE)
    set(taken "")
    set(failed "")
    set(${out} "" PARENT_SCOPE)
    if(NOT ARGN)
        return()
    endif()
    foreach(tried IN ITEMS ALL ${ARGN})
        set(rows ${taken} "${tried}")
        if(tried STREQUAL "ALL")
            set(rows ${ARGN})
        elseif(all)
            break()
        endif()
        set(options "|")
        set(run NO)
        foreach(row IN LISTS rows)
            string(REGEX MATCH "^([^|]*)\\|([^|]*)\\|([^|]*)\\|(.*)$" row "${row}")
            string(REPLACE "|" " ${CMAKE_MATCH_2}| ${CMAKE_MATCH_3}" options "${options}")
            if(CMAKE_MATCH_4 STREQUAL "run" AND (NOT CMAKE_CROSSCOMPILING OR emulator))
                set(run YES)
            endif()
        endforeach()
        string(REGEX REPLACE "\\|.*" "" compile "${options}")
        string(REGEX REPLACE ".*\\|" "" link "${options}")
        separate_arguments(compile UNIX_COMMAND "${compile}")
        separate_arguments(link UNIX_COMMAND "${link}")
        # An emulator that is not there would refuse the static PIE for the
        # wrong reason, so configure stops instead, and says why.
        if(run AND CMAKE_CROSSCOMPILING AND NOT found)
            message(FATAL_ERROR "swapdemo: configure runs a program built for "
                "${CMAKE_SYSTEM_PROCESSOR} to tell whether a static PIE works here, and cannot: "
                "the emulator ${emulator} (CMAKE_CROSSCOMPILING_EMULATOR) is not an executable "
                "program, nor one found on PATH")
        endif()
        string(SHA1 asked "${compile}|${link}|${CMAKE_CXX_COMPILER}|${CMAKE_CXX_COMPILER_VERSION}|\
${CMAKE_CXX_FLAGS}|${CMAKE_CXX_FLAGS_${upper}}|${CMAKE_EXE_LINKER_FLAGS}|\
${CMAKE_EXE_LINKER_FLAGS_${upper}}|${CMAKE_CROSSCOMPILING_EMULATOR}")
        string(SUBSTRING "${asked}" 0 8 asked)
        string(REGEX REPLACE "\\|.*" "" label "${tried}")
        string(MAKE_C_IDENTIFIER "SWAPDEMO_${kind}_${label}_${asked}_${config}" var)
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
            if(run)
                check_source_runs(CXX "${probe}" ${var})
            else()
                check_source_compiles(CXX "${probe}" ${var})
            endif()
        endif()
        cmake_pop_check_state()
        if(tried STREQUAL "ALL")
            set(all ${${var}})
        elseif(${var})
            list(APPEND taken "${tried}")
        else()
            list(APPEND failed "${label}")
        endif()
    endforeach()
    set(${out} ${failed} PARENT_SCOPE)
endfunction()

# swapdemo_use_build_options([<for> <target>]...) puts the options of the rows
# for each <for> given (warning, hardening, PIE, static, reproducible) that this
# compiler and target have on its interface <target>, and the PIE target on the
# static one where a static PIE does not link and run. It writes what became of
# each row, in each build type, to build-options.md.
function(swapdemo_use_build_options)
    cmake_parse_arguments(PARSE_ARGV 0 target "" "warning;hardening;PIE;static;reproducible" "")
    string(REPLACE "GNU" "GCC" compiler "${CMAKE_CXX_COMPILER_ID}")
    if(NOT compiler MATCHES "^(GCC|Clang)$")
        message(NOTICE "swapdemo: the build options' table knows GCC and Clang, not "
            "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}; building with that compiler's "
            "defaults and none of the table's options, so the program is less hardened")
        return()
    endif()
    set(format ${CMAKE_EXECUTABLE_FORMAT})
    if(WIN32)
        set(format PE)
    elseif(WASI)
        set(format WASM)
    endif()
    set(asked ${ARGN})
    list(FILTER asked INCLUDE REGEX "^(warning|hardening|PIE|static|reproducible)$")
    # No build type adds no flags of its own, as None does.
    get_property(multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
    set(configs ${CMAKE_BUILD_TYPE})
    if(multi_config)
        set(configs ${CMAKE_CONFIGURATION_TYPES})
    elseif(NOT configs)
        set(configs None)
    endif()

    # Each build type decides what the build knows, checks what only a check
    # can tell (its compile rows only against the user's own flags, since
    # CMake's alone cannot clash), and decides again with what was found.
    set(table "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/BuildOptions.md")
    swapdemo_read_build_options("${table}" row)
    set(header "| row | compile | link | for |")
    set(summary "")
    foreach(config IN LISTS configs)
        string(TOUPPER "${config}" upper)
        string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}" flags)
        string(STRIP "${CMAKE_CXX_FLAGS_${upper}_INIT}" default_flags)
        set(knowns TABLE "${table}" COMPILER ${compiler} VERSION ${CMAKE_CXX_COMPILER_VERSION}
            PROCESSOR "${CMAKE_SYSTEM_PROCESSOR}" FORMAT "${format}" CONFIG ${config}
            FLAGS "${flags}" ASKED ${asked})
        swapdemo_decide_build_options(first ${knowns})
        set(clashes "")
        if(NOT flags STREQUAL default_flags)
            swapdemo_check_build_options(clashes COMPILES ${config} ${first_COMPILES})
        endif()
        swapdemo_check_build_options(refused LINKS ${config} ${first_LINKS})
        swapdemo_decide_build_options(status_${config} ${knowns}
            CLASHES ${clashes} REFUSED ${refused})
        string(APPEND header " ${config} |")
        set(used ${status_${config}})
        list(FILTER used INCLUDE REGEX "^used$")
        list(LENGTH used used)
        list(APPEND summary "${used} of ${row_count} rows used in ${config}")
    endforeach()

    # Each row on its target in the build types that take it, and the
    # record. A row that this toolchain cannot have gets a notice, which
    # names the build types that go without it where others take it.
    string(APPEND header " reached | why left out |")
    string(REGEX REPLACE "[^|]+" " --- " rule "${header}")
    list(JOIN summary ", " summary)
    set(record "# What this build was built with\n\nWhat became of each row of \
cmake/BuildOptions.md for ${compiler} ${CMAKE_CXX_COMPILER_VERSION} on ${CMAKE_SYSTEM_PROCESSOR} \
(${format}), by build type, each named as configure's notices name it, and the programs that it \
reached.\n\n${header}\n${rule}\n")
    foreach(n RANGE 1 ${row_count})
        math(EXPR i "${n} - 1")
        string(REGEX REPLACE "(.+)" "`\\1` " compile "${row_${n}_compile}")
        string(REGEX REPLACE "(.+)" "`\\1` " link "${row_${n}_link}")
        string(APPEND record "| `${row_${n}_name}` | ${compile}| ${link}| ${row_${n}_for} |")
        separate_arguments(compile_options UNIX_COMMAND "${row_${n}_compile}")
        list(TRANSFORM compile_options REPLACE "<source>" "${PROJECT_SOURCE_DIR}")
        list(TRANSFORM compile_options REPLACE "<build>" "${PROJECT_BINARY_DIR}")
        separate_arguments(link_options UNIX_COMMAND "${row_${n}_link}")
        set(target ${target_${row_${n}_for}})
        foreach(variable IN ITEMS reached lacking why notice_${n})
            set(${variable} "")
        endforeach()
        set(action_${n} "building without it")
        foreach(config IN LISTS configs)
            list(GET status_${config} ${i} status)
            string(APPEND record " ${status} |")
            list(APPEND why "${status_${config}_REASON_${n}}")
            set(in_config "$<CONFIG:${config}>")
            if(NOT multi_config)
                set(in_config 1)
            endif()
            if(status STREQUAL "used")
                set(reached "@reached:${target}@")
                target_compile_options(${target} INTERFACE "$<${in_config}:${compile_options}>")
                target_link_options(${target} INTERFACE "$<${in_config}:${link_options}>")
            elseif(status_${config}_NOTICE_${n})
                list(APPEND lacking ${config})
                # Named as the first build type that lacks it finds.
                if(NOT notice_${n})
                    set(notice_${n} "${status_${config}_NOTICE_${n}}")
                endif()
            endif()
            if(status STREQUAL "refused" AND row_${n}_${compiler} STREQUAL "run")
                target_link_libraries(${target} INTERFACE "$<${in_config}:${target_PIE}>")
                set(action_${n} "linking a dynamic PIE instead")
            endif()
        endforeach()
        list(REMOVE_DUPLICATES why)
        list(REMOVE_ITEM why "")
        list(JOIN why "; " why)
        string(APPEND record " ${reached} | ${why} |\n")
        if(reached AND lacking)
            string(REPLACE ";" ", " lacking "${lacking}")
            string(APPEND notice_${n} " in ${lacking} builds")
        endif()
        # A row used where the compiler is too old for another says so in
        # that one's notice.
        list(FIND row_names "${row_${n}_instead}" instead)
        if(reached AND instead GREATER_EQUAL 0)
            math(EXPR instead "${instead} + 1")
            set(action_${instead} "building with ${row_${n}_name} instead")
        endif()
    endforeach()
    foreach(n RANGE 1 ${row_count})
        if(notice_${n})
            message(NOTICE "swapdemo: ${notice_${n}}; ${action_${n}}, so ${row_${n}_cost}")
        endif()
    endforeach()
    file(WRITE "${PROJECT_BINARY_DIR}/build-options.md" "${record}\nIn all: ${summary}.\n")
    cmake_language(DEFER CALL swapdemo_record_reached)
    message(STATUS "swapdemo: what became of each build option: "
        "${PROJECT_BINARY_DIR}/build-options.md")
endfunction()

# Names in build-options.md, once every program of this directory and those
# below it is defined, the programs that each row reached: those that link
# its target, or a target that links it.
function(swapdemo_record_reached)
    file(READ "${PROJECT_BINARY_DIR}/build-options.md" record)
    get_property(directories DIRECTORY PROPERTY SUBDIRECTORIES)
    foreach(directory IN ITEMS "${CMAKE_CURRENT_SOURCE_DIR}" ${directories})
        get_property(programs DIRECTORY "${directory}" PROPERTY BUILDSYSTEM_TARGETS)
        list(FILTER programs EXCLUDE REGEX "^swapdemo_")
        foreach(program IN LISTS programs)
            get_target_property(links ${program} LINK_LIBRARIES)
            foreach(link IN LISTS links)
                set(through "")
                if(TARGET "${link}")
                    get_target_property(through ${link} INTERFACE_LINK_LIBRARIES)
                endif()
                string(REGEX MATCHALL "swapdemo_[a-z_]+" linked "${link};${through}")
                foreach(target IN LISTS linked)
                    string(REPLACE "${program}, @reached:${target}@" "@reached:${target}@"
                        record "${record}")
                    string(REPLACE "@reached:${target}@" "${program}, @reached:${target}@"
                        record "${record}")
                endforeach()
            endforeach()
        endforeach()
    endforeach()
    string(REGEX REPLACE "(, )?@reached:[^@]+@" "" record "${record}")
    file(WRITE "${PROJECT_BINARY_DIR}/build-options.md" "${record}")
endfunction()
