# Feeds the build's decision every toolchain whose answer is known, with no
# compiler: each setup, and what its checks would find, goes in as what the
# build knows, and every row must come out as known-answers.cmake says, in
# each kind of build type, static or not, hardened or not, and with the
# user's own prefix map. Run as CTest's decision test runs it:
#
#   cmake -D TABLE=<BuildOptions.md> -P decision.cmake
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/BuildOptions.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/known-answers.cmake)

# The name by which the decision knows a row: its link options, or else its
# compile options without the -U before them.
function(name_of out options)
    string(FIND "${options}" "|" bar)
    string(SUBSTRING "${options}" 0 ${bar} compile)
    math(EXPR bar "${bar} + 1")
    string(SUBSTRING "${options}" ${bar} -1 name)
    string(STRIP "${name}" name)
    if(NOT name)
        string(STRIP "${compile}" name)
        string(REGEX REPLACE "^-U[^ ]+ " "" name "${name}")
    endif()
    set(${out} "${name}" PARENT_SCOPE)
endfunction()

set(setups "Release|ON|ON|" "RelWithDebInfo|ON|ON|" "Debug|ON|ON|" "None|ON|ON|"
    "Release|OFF|ON|" "Release|ON|OFF|" "Debug|OFF|OFF|"
    "Release|ON|ON|-ffile-prefix-map=/home/someone/swapdemo=.")
set(failures "")
set(count 0)
foreach(key IN LISTS swapdemo_toolchains)
    string(REPLACE "|" ";" fields "${key}")
    list(GET fields 0 compiler)
    list(GET fields 1 linker)
    list(GET fields 2 processors)
    list(GET fields 3 format)
    list(GET fields 4 flags)
    separate_arguments(processors)
    string(REGEX MATCH "^[^ ]+" id "${compiler}")
    string(REGEX MATCH "[0-9]+$" version "${compiler}")
    foreach(processor IN LISTS processors)
        foreach(setup IN LISTS setups)
            string(REPLACE "|" ";" setup "${setup}")
            list(GET setup 0 config)
            list(GET setup 1 static)
            list(GET setup 2 harden)
            list(GET setup 3 own_flags)
            string(STRIP "${flags} ${own_flags}" all_flags)
            set(facts COMPILER ${id} VERSION ${version}.1.0 PROCESSOR ${processor}
                FORMAT ${format} CONFIG ${config} FLAGS "${all_flags}")
            swapdemo_known_answer(answer ${facts} LINKER ${linker} STATIC ${static}
                HARDEN ${harden} SANITIZE OFF)
            # The checks' findings are the rows known to clash or be refused,
            # and the kinds of row asked for follow the options.
            set(clashes "")
            set(refused "")
            set(expected "")
            set(rows "${answer}")
            while(rows)
                list(POP_FRONT rows options status)
                name_of(name "${options}")
                list(APPEND expected ${status})
                if(status MATCHES "^(clashes|refused)$")
                    list(APPEND ${status} "${name}")
                endif()
            endwhile()
            set(asked reproducible)
            if(harden)
                list(APPEND asked warning hardening PIE)
            endif()
            # A WebAssembly module is always one file, never a static program.
            if(static AND NOT format STREQUAL "WASM")
                list(APPEND asked static)
            endif()
            swapdemo_decide_build_options(decided ${facts} TABLE "${TABLE}" ASKED ${asked}
                CLASHES ${clashes} REFUSED ${refused})
            math(EXPR count "${count} + 1")
            if(NOT decided STREQUAL expected)
                set(rows "${answer}")
                set(diff "")
                foreach(status IN LISTS decided)
                    list(POP_FRONT rows options known)
                    if(NOT status STREQUAL known)
                        string(APPEND diff "\n    ${options}: decided ${status}, known ${known}")
                    endif()
                endforeach()
                list(LENGTH decided got)
                list(LENGTH expected want)
                string(APPEND failures "\n${compiler} for ${processor} (${format}, linker "
                    "${linker}), ${config}, static ${static}, hardened ${harden}, flags "
                    "'${all_flags}': ${got} rows decided, ${want} known${diff}")
            else()
                message("${compiler} for ${processor} (${format}, linker ${linker}), ${config}, "
                    "static ${static}, hardened ${harden}, flags '${all_flags}': as known")
            endif()
        endforeach()
    endforeach()
endforeach()
# A None build that optimises by its flags alone is said to go unfortified,
# unless the flags define _FORTIFY_SOURCE themselves or do not optimise.
foreach(flags IN ITEMS "-g -O2" "-O2 -D_FORTIFY_SOURCE=2" "-O2 -O0" "-g")
    swapdemo_decide_build_options(decided TABLE "${TABLE}" COMPILER GCC VERSION 12.2.0
        PROCESSOR x86_64 FORMAT ELF CONFIG None FLAGS "${flags}" ASKED hardening)
    set(notices "")
    list(LENGTH swapdemo_rows cells)
    math(EXPR rows "${cells} / 2")
    foreach(n RANGE 1 ${rows})
        string(APPEND notices "${decided_NOTICE_${n}}")
    endforeach()
    set(said NO)
    if(notices MATCHES "^the None build's flags \\(${flags}\\) optimise but define no _FORTIFY")
        set(said YES)
    endif()
    set(should NO)
    if(flags STREQUAL "-g -O2")
        set(should YES)
    endif()
    if(NOT said STREQUAL should)
        string(APPEND failures "\nwith the None build's flags '${flags}', the notices: '${notices}'")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "the build decides otherwise than known:${failures}")
endif()
message("${count} setups decided as known")
