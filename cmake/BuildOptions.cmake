include(CheckCompilerFlag)
include(CheckSourceCompiles)
include(CheckSourceRuns)
include(CMakePushCheckState)

# The options that swapdemo's build adds, from the table in BuildOptions.md,
# decided by a plain function of what the build knows, so that a test can feed
# it toolchains that this machine lacks. Checks tell only what no version does:
# whether the user's flags clash with a compile option, which link options the
# linker takes, and whether a static PIE runs.

# What the build and its tests call this toolchain: its compiler as the table
# names it, and the format of its programs.
string(REPLACE "GNU" "GCC" SWAPDEMO_COMPILER "${CMAKE_CXX_COMPILER_ID}")
set(SWAPDEMO_FORMAT ${CMAKE_EXECUTABLE_FORMAT})
if(WIN32)
    set(SWAPDEMO_FORMAT PE)
elseif(WASI)
    set(SWAPDEMO_FORMAT WASM)
endif()
# The build types that optimise, which alone a row for `optimised` builds is for.
set(SWAPDEMO_OPTIMISED_CONFIGS Release RelWithDebInfo MinSizeRel)

# Sets <out> to the name by which configure's notices and the record give a
# row of <compile> and <link> options: its link options, or else its compile
# options without the -U that clears a packager's own.
function(swapdemo_row_name out compile link)
    string(REGEX REPLACE "^-U[^ ]+ " "" name "${compile}")
    if(link)
        set(name "${link}")
    endif()
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

# Sets, in the caller's scope, <prefix>_count from <table>, and for its row <n>
# <prefix>_<n>_<column> to its compile, link, for, where, GCC, Clang, instead,
# off and cost, <prefix>_<n>_name to its name, and <prefix>_<n>_record to the
# record's first cells for it: its name, its options and what it is for. The
# cells are read whatever padding a Markdown formatter gives them. A scope
# that has read <table> as <prefix> already, its own or a caller's, as
# <prefix>_table says, reads it no more: the decision runs many times.
macro(swapdemo_read_build_options table prefix)
    if(NOT "${${prefix}_table}" STREQUAL "${table}")
        set(${prefix}_table "${table}")
        file(STRINGS "${table}" _swapdemo_rows ENCODING UTF-8 REGEX "^\\| *(`-|\\|)")
        list(LENGTH _swapdemo_rows ${prefix}_count)
        string(REPEAT " *([^|]*[^| ])? *\\|" 9 _swapdemo_cells)
        set(_swapdemo_n 0)
        set(_swapdemo_columns compile link for where GCC Clang instead off cost)
        foreach(_swapdemo_row IN LISTS _swapdemo_rows)
            math(EXPR _swapdemo_n "${_swapdemo_n} + 1")
            string(REPLACE "`" "" _swapdemo_row "${_swapdemo_row}")
            string(REGEX MATCH "^\\|${_swapdemo_cells}$" _swapdemo_row "${_swapdemo_row}")
            set(_swapdemo_i 0)
            foreach(_swapdemo_column IN LISTS _swapdemo_columns)
                math(EXPR _swapdemo_i "${_swapdemo_i} + 1")
                set(${prefix}_${_swapdemo_n}_${_swapdemo_column} "${CMAKE_MATCH_${_swapdemo_i}}")
            endforeach()
            swapdemo_row_name(_swapdemo_name "${CMAKE_MATCH_1}" "${CMAKE_MATCH_2}")
            set(${prefix}_${_swapdemo_n}_name "${_swapdemo_name}")
            set(_swapdemo_record "| `${_swapdemo_name}` | `${CMAKE_MATCH_1}` |")
            string(APPEND _swapdemo_record " `${CMAKE_MATCH_2}` | ${CMAKE_MATCH_3} |")
            string(REPLACE " `` " " " ${prefix}_${_swapdemo_n}_record "${_swapdemo_record}")
        endforeach()
    endif()
endmacro()

# Sets <out> to the user's word among <words> that turns off a row whose
# "turned off by" cell is <turning_words>, or to nothing. Their last word on
# an option decides: -fno-X and -fX are one option, as are -U and -D of a
# macro, -Wno-X and -WX, -z lazy and -z now, and -z noX and -z X. A word of
# the cell's that ends in = turns it off with any value, by bringing their
# own, which sets <out>_OWN.
function(swapdemo_turned_off out turning_words)
    set(${out} "" PARENT_SCOPE)
    if(NOT turning_words OR NOT ARGN)
        return()
    endif()
    separate_arguments(turning_words UNIX_COMMAND "${turning_words}")
    set(options ${turning_words} ${ARGN})
    list(TRANSFORM options REPLACE "^-U" "-D")
    list(TRANSFORM options REPLACE "^-(f|W|Wl,--|m|)(no-|disable-)" "-\\1")
    list(TRANSFORM options REPLACE "^-Wl,-z,lazy$" "-Wl,-z,now")
    list(TRANSFORM options REPLACE "^-Wl,-z,no([^w].*)$" "-Wl,-z,\\1")
    list(TRANSFORM options REPLACE "^-fstack-protector-.*" "-fstack-protector")
    list(TRANSFORM options REPLACE "^-Werror=" "-Werror:")
    list(TRANSFORM options REPLACE "^(-[DfWm][^=]*)=.*" "\\1")
    list(LENGTH turning_words count)
    list(SUBLIST options 0 ${count} turning_off)
    list(SUBLIST options ${count} -1 options)
    set(found "")
    foreach(word option IN ZIP_LISTS ARGN options)
        if(option IN_LIST turning_off)
            set(found "")
        endif()
        foreach(turning IN LISTS turning_words)
            if(turning MATCHES "=$" AND word MATCHES "^${turning}")
                set(${out}_OWN YES PARENT_SCOPE)
                set(found "${word}")
            elseif(word STREQUAL turning)
                set(found "${word}")
            endif()
        endforeach()
    endforeach()
    set(${out} "${found}" PARENT_SCOPE)
endfunction()

# Sets <out> to the status of each row of TABLE in build type CONFIG, in the
# table's order: used; n/a, where it does not apply; or missing, where the
# build should have it and lacks it. Sets <out>_REASON_<n> to why row <n> is
# not used, <out>_INHERENT to the rows missing for what the toolchain is (too
# old, or MinGW-w64's headers), which no flag of the user's changes, and
# <out>_COMPILES and <out>_LINKS to the rows used that only a check can tell.
# CLASHES names the rows that clash with FLAGS, REFUSED those refused.
#
#   swapdemo_decide_build_options(<out> TABLE <file> COMPILER <GCC|Clang>
#       VERSION <version> PROCESSOR <processor> FORMAT <ELF|PE|WASM|...>
#       CONFIG <build type> FLAGS <the user's flags> [LINK_FLAGS <their link
#       flags>] ASKED <for>...
#       [CLASHES <row>...] [REFUSED <row>...])
function(swapdemo_decide_build_options out)
    cmake_parse_arguments(PARSE_ARGV 1 the ""
        "TABLE;COMPILER;VERSION;PROCESSOR;FORMAT;CONFIG;FLAGS;LINK_FLAGS" "ASKED;CLASHES;REFUSED")
    separate_arguments(user_words UNIX_COMMAND "${the_FLAGS} ${the_LINK_FLAGS}")
    swapdemo_read_build_options("${the_TABLE}" row)
    string(REGEX MATCH "^[0-9]+\\.[0-9]+" version "${the_VERSION}")
    string(REGEX REPLACE "^(x86_64|AMD64|amd64|i[3-6]86|x86)$" x86 arch "${the_PROCESSOR}")
    string(REGEX REPLACE "^(aarch64|arm64|ARM64)$" AArch64 arch "${arch}")
    # A Linux program's headers are glibc's; a Windows program's are
    # MinGW-w64's, which fortify at level 2 at most.
    string(REGEX REPLACE "^ELF$" "ELF;glibc" format "${the_FORMAT}")
    string(REGEX REPLACE "^(ELF|PE)" "native;\\1" format "${format}")
    set(traits any ${arch} ${format})
    if(the_CONFIG IN_LIST SWAPDEMO_OPTIMISED_CONFIGS)
        list(APPEND traits optimised)
    endif()
    # Fortification needs the optimiser, so the table gives it only to the
    # build types that optimise. One that optimises by the user's flags alone,
    # as None does with a distribution's, lacks it unless they define
    # _FORTIFY_SOURCE: CPPFLAGS, where distributions keep it, never reach CMake.
    set(unfortified "")
    string(REGEX MATCH ".*(^| )-O([^ ]*)" optimising "${the_FLAGS}")
    if(optimising AND NOT CMAKE_MATCH_2 STREQUAL "0" AND NOT the_FLAGS MATCHES "-D *_FORTIFY_")
        list(JOIN SWAPDEMO_OPTIMISED_CONFIGS ", " optimised)
        string(REGEX REPLACE ", ([^,]*)$" " and \\1" optimised "${optimised}")
        set(unfortified "the ${the_CONFIG} build's flags (${the_FLAGS}) optimise but define no \
_FORTIFY_SOURCE, which only ${optimised} builds get of their own (CMake reads CXXFLAGS, not \
CPPFLAGS)")
    endif()
    foreach(variable IN ITEMS statuses used compiles links inherent)
        set(${variable} "")
    endforeach()
    foreach(n RANGE 1 ${row_count})
        set(name "${row_${n}_name}")
        set(since "${row_${n}_${the_COMPILER}}")
        string(REGEX REPLACE "(\\.0)+$" "" since_text "${since}")
        string(REPLACE ", " ";" foreign "${row_${n}_where}")
        unset(turned_off_OWN)
        set(turned_off "")
        if(user_words AND row_${n}_off)
            swapdemo_turned_off(turned_off "${row_${n}_off}" ${user_words})
        endif()
        list(REMOVE_ITEM foreign ${traits})
        if(NOT row_${n}_for IN_LIST the_ASKED)
            set(status n/a "not asked for")
        elseif(NOT foreign MATCHES "^((glibc|optimised);?)*$" OR since STREQUAL "—")
            set(status n/a "not for this target")
        elseif(turned_off_OWN)
            set(status n/a "your flags bring their own (${turned_off})")
        elseif(turned_off)
            set(status n/a "your flags turn it off (${turned_off})")
        elseif(row_${n}_instead AND row_${n}_instead IN_LIST used)
            set(status n/a "it stands in for ${row_${n}_instead} only where the build lacks that")
        elseif(since MATCHES "^[0-9.]+$" AND the_VERSION VERSION_LESS since)
            set(status missing
                "${the_COMPILER} ${version} lacks ${name} (${the_COMPILER} ${since_text} has it)")
            list(APPEND inherent ${n})
        elseif("optimised" IN_LIST foreign AND unfortified)
            set(status missing "${unfortified}")
            set(unfortified "")
        elseif("optimised" IN_LIST foreign)
            set(status n/a "not for a ${the_CONFIG} build, which does not optimise")
        elseif(foreign)
            set(status missing "${name} needs glibc's headers, and MinGW-w64's stop at level 2")
            list(APPEND inherent ${n})
        elseif(name IN_LIST the_CLASHES)
            set(status missing "${name} clashes with this build's own flags (${the_FLAGS})")
        elseif(name IN_LIST the_REFUSED AND since STREQUAL "run")
            set(status missing "a program linked with ${name} does not link and run here")
        elseif(name IN_LIST the_REFUSED)
            set(status missing "this toolchain does not link with ${name}")
        else()
            set(status used "")
            list(APPEND used "${name}")
            set(checked "${name}|${row_${n}_compile}|${row_${n}_link}|${since}")
            if(since MATCHES "^(link|run)$")
                list(APPEND links "${checked}")
            elseif(row_${n}_compile AND NOT row_${n}_for STREQUAL "reproducible")
                list(APPEND compiles "${checked}")
            endif()
        endif()
        list(POP_FRONT status word)
        list(APPEND statuses ${word})
        set(${out}_REASON_${n} "${status}" PARENT_SCOPE)
    endforeach()
    set(${out}_COMPILES ${compiles} PARENT_SCOPE)
    set(${out}_LINKS ${links} PARENT_SCOPE)
    set(${out}_INHERENT ${inherent} PARENT_SCOPE)
    set(${out} ${statuses} PARENT_SCOPE)
endfunction()

# Sets <out> to the names of the rows that build type <config> does not take
# as <kind>, each row given as "<name>|<compile>|<link>|<GCC or Clang column>":
# compiles, their compile options, where the build's flags are the user's and
# not CMake's own alone, which cannot clash; links, link-probe.cpp built with
# them all, and run where a row says so. The rows are tried at once, and where
# that fails, each on top of those taken (-Werror=format-security needs
# -Wformat). A check is named for all its answer depends on, so that only a
# change of compiler or flags asks again.
function(swapdemo_check_build_options out kind config)
    set(${out} "" PARENT_SCOPE)
    string(TOUPPER "${config}" upper)
    string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}" flags)
    string(STRIP "${CMAKE_CXX_FLAGS_${upper}_INIT}" default_flags)
    string(REGEX MATCH "^[^;]+" emulator "${CMAKE_CROSSCOMPILING_EMULATOR}")
    find_program(found "${emulator}" NO_CACHE)
    # An emulator that is not there would refuse the static PIE for the wrong
    # reason, so configure stops instead, and says why.
    if(ARGN MATCHES "\\|run(;|$)" AND CMAKE_CROSSCOMPILING AND emulator AND NOT found)
        message(FATAL_ERROR "swapdemo: configure runs a program built for "
            "${CMAKE_SYSTEM_PROCESSOR} to tell whether a static PIE works here, and cannot: "
            "the emulator ${emulator} (CMAKE_CROSSCOMPILING_EMULATOR) is not an executable "
            "program, nor one found on PATH")
    elseif(NOT ARGN OR (kind STREQUAL "compiles" AND flags STREQUAL default_flags))
        return()
    endif()
    set(taken "")
    set(failed "")
    foreach(tried IN ITEMS every_row ${ARGN})
        set(rows ${taken} "${tried}")
        if(tried STREQUAL "every_row")
            set(rows ${ARGN})
        endif()
        string(REGEX REPLACE "\\|.*" "" label "${tried}")
        set(verb ${kind})
        if(rows MATCHES "\\|run(;|$)" AND (NOT CMAKE_CROSSCOMPILING OR emulator))
            set(verb links_and_runs)
        endif()
        set(fields "([^;|]*)\\|([^;|]*)\\|([^;|]*)\\|([^;|]*);?")
        string(REGEX REPLACE "${fields}" "\\2 " compile "${rows}")
        string(REGEX REPLACE "${fields}" "\\3 " link "${rows}")
        separate_arguments(compile UNIX_COMMAND "${compile}")
        separate_arguments(link UNIX_COMMAND "${link}")
        string(SHA1 asked "${compile}|${link}|${CMAKE_CXX_COMPILER}|${CMAKE_CXX_COMPILER_VERSION}|\
${flags}|${CMAKE_EXE_LINKER_FLAGS}|${CMAKE_EXE_LINKER_FLAGS_${upper}}|\
${CMAKE_CROSSCOMPILING_EMULATOR}")
        string(SUBSTRING "${asked}" 0 8 asked)
        # Configure's line about it names it, so it says what it tries.
        string(MAKE_C_IDENTIFIER "swapdemo_${config}_${verb}_with_${label}_${asked}" var)
        cmake_reset_check_state()
        set(CMAKE_TRY_COMPILE_CONFIGURATION "${config}")
        if(kind STREQUAL "compiles")
            check_compiler_flag(CXX "${compile};-Werror" ${var})
        else()
            list(JOIN compile " " CMAKE_REQUIRED_FLAGS)
            # First, so that ld.bfd fails on a -z option it ignores as it reads it.
            set(CMAKE_REQUIRED_LINK_OPTIONS -Wl,--fatal-warnings ${link})
            # try_compile passes on CMAKE_EXE_LINKER_FLAGS, but not the build type's.
            list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CMAKE_EXE_LINKER_FLAGS_${upper})
            file(READ "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/link-probe.cpp" probe)
            if(verb STREQUAL "links_and_runs")
                check_source_runs(CXX "${probe}" ${var})
            else()
                check_source_compiles(CXX "${probe}" ${var})
            endif()
        endif()
        if(${var} AND tried STREQUAL "every_row")
            return()
        elseif(${var})
            list(APPEND taken "${tried}")
        elseif(NOT tried STREQUAL "every_row")
            list(APPEND failed "${label}")
        endif()
    endforeach()
    set(${out} ${failed} PARENT_SCOPE)
endfunction()

# swapdemo_use_build_options([<for> <target>]...) puts the options of the rows
# for each <for> given (warning, hardening, PIE, static, reproducible) that this
# build has on its interface <target>, and the PIE target on the static one
# where a static PIE is missing, and writes what became of each row, in each
# build type, to build-options.md.
function(swapdemo_use_build_options)
    cmake_parse_arguments(PARSE_ARGV 0 target "" "warning;hardening;PIE;static;reproducible" "")
    if(NOT SWAPDEMO_COMPILER MATCHES "^(GCC|Clang)$")
        message(NOTICE "swapdemo: the build options' table knows GCC and Clang, not "
            "${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}; building with that compiler's "
            "defaults and none of the table's options, so the program is less hardened")
        return()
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
    set(table "${CMAKE_CURRENT_FUNCTION_LIST_DIR}/BuildOptions.md")
    swapdemo_read_build_options("${table}" row)
    foreach(n RANGE 1 ${row_count})
        foreach(variable IN ITEMS cells why lacking notice)
            set(${variable}_${n} "")
        endforeach()
        set(level_${n} STATUS)
        set("action_${row_${n}_name}" "building without it")
    endforeach()

    # Each build type decides what the build knows, checks what only a check
    # can tell, decides again with what was found, and puts each row that it
    # uses on its target.
    set(header "| row | compile | link | for |")
    foreach(config IN LISTS configs)
        string(TOUPPER "${config}" upper)
        string(STRIP "${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${upper}}" flags)
        set(knowns TABLE "${table}" COMPILER ${SWAPDEMO_COMPILER}
            VERSION ${CMAKE_CXX_COMPILER_VERSION} PROCESSOR "${CMAKE_SYSTEM_PROCESSOR}"
            FORMAT "${SWAPDEMO_FORMAT}" CONFIG ${config} FLAGS "${flags}" ASKED ${asked}
            LINK_FLAGS "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${upper}}")
        swapdemo_decide_build_options(first ${knowns})
        swapdemo_check_build_options(clashes compiles ${config} ${first_COMPILES})
        swapdemo_check_build_options(refused links ${config} ${first_LINKS})
        swapdemo_decide_build_options(decided ${knowns} CLASHES ${clashes} REFUSED ${refused})
        string(APPEND header " ${config} |")
        # A generator of one build type builds only this one.
        set(in_config "$<OR:$<NOT:$<BOOL:${multi_config}>>,$<CONFIG:${config}>>")
        foreach(n RANGE 1 ${row_count})
            list(POP_FRONT decided status)
            string(APPEND cells_${n} " ${status} |")
            list(APPEND why_${n} "${decided_REASON_${n}}")
            set(target ${target_${row_${n}_for}})
            if(status STREQUAL "used")
                separate_arguments(compile UNIX_COMMAND "${row_${n}_compile}")
                list(TRANSFORM compile REPLACE "<source>" "${PROJECT_SOURCE_DIR}")
                list(TRANSFORM compile REPLACE "<build>" "${PROJECT_BINARY_DIR}")
                separate_arguments(link UNIX_COMMAND "${row_${n}_link}")
                target_compile_options(${target} INTERFACE "$<${in_config}:${compile}>")
                target_link_options(${target} INTERFACE "$<${in_config}:${link}>")
                set("action_${row_${n}_instead}" "building with ${row_${n}_name} instead")
            elseif(status STREQUAL "missing")
                list(APPEND lacking_${n} ${config})
                list(APPEND notice_${n} "${decided_REASON_${n}}")
                if(NOT n IN_LIST decided_INHERENT)
                    set(level_${n} NOTICE)
                endif()
                if(row_${n}_${SWAPDEMO_COMPILER} STREQUAL "run")
                    target_link_libraries(${target} INTERFACE "$<${in_config}:${target_PIE}>")
                    set("action_${row_${n}_name}" "linking a dynamic PIE instead")
                endif()
            endif()
        endforeach()
    endforeach()

    # The record, and a line for each row that the build lacks, with the
    # first reason found and, where not all lack it, the build types that do:
    # a notice where the user can act on it, a status otherwise.
    string(REGEX REPLACE "[^|]+" " --- " rule "${header} |")
    set(rows "")
    foreach(n RANGE 1 ${row_count})
        list(REMOVE_DUPLICATES why_${n})
        list(REMOVE_ITEM why_${n} "")
        list(JOIN why_${n} "; " why)
        string(APPEND rows "${row_${n}_record}${cells_${n}} ${why} |\n")
        if(NOT lacking_${n})
            continue()
        endif()
        list(GET notice_${n} 0 notice)
        if(NOT lacking_${n} STREQUAL configs)
            string(REPLACE ";" ", " lacking "${lacking_${n}}")
            string(APPEND notice " in ${lacking} builds")
        endif()
        set(action "${action_${row_${n}_name}}")
        message(${level_${n}} "swapdemo: ${notice}; ${action}, so ${row_${n}_cost}")
    endforeach()
    # Replaced only where it changes: the tests read it while one of them configures again.
    file(CONFIGURE OUTPUT "${PROJECT_BINARY_DIR}/build-options.md" @ONLY CONTENT "# What this \
build was built with\n\nWhat became of each row of cmake/BuildOptions.md, whose text says what \
each reaches, for ${SWAPDEMO_COMPILER} ${CMAKE_CXX_COMPILER_VERSION} on \
${CMAKE_SYSTEM_PROCESSOR} (${SWAPDEMO_FORMAT}), by build type, each named as configure names \
it.\n\n${header} why not used |\n${rule}\n${rows}")
    message(STATUS "swapdemo: what became of each build option: "
        "${PROJECT_BINARY_DIR}/build-options.md")
endfunction()
