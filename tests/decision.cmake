# Feeds the build's decision every toolchain whose answer is known, with no
# compiler: each setup, and what its checks would find, goes in as what the
# build knows, and every row must come out as known-answers.cmake says, in
# each kind of build type, static or not, hardened or not, and with the
# user's own prefix map; and at each first version of a row, and the last
# version before it. Run as CTest's decision test runs it:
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

# Decides the setup that <facts> give, with the known answer of toolchain
# <n>, and adds to <failures> where the two differ.
function(decide_as_known n linker static harden)
    set(facts ${ARGN})
    swapdemo_known_answer(answer ${facts} LINKER ${linker} STATIC ${static}
        HARDEN ${harden} SANITIZE OFF TOOLCHAIN ${n})
    cmake_parse_arguments(the "" "COMPILER;VERSION;PROCESSOR;FORMAT;CONFIG;FLAGS" "" ${facts})
    # The checks' findings are the rows known to clash or be refused, and the
    # kinds of row asked for follow the options.
    set(clashes "")
    set(refused "")
    set(expected "")
    set(rows "${answer}")
    while(rows)
        list(POP_FRONT rows options status)
        name_of(name "${options}")
        swapdemo_plain_status(plain ${status})
        list(APPEND expected ${plain})
        if(status MATCHES "^(clashes|refused)$")
            list(APPEND ${status} "${name}")
        endif()
    endwhile()
    set(asked reproducible)
    if(harden)
        list(APPEND asked warning hardening PIE)
    endif()
    # A WebAssembly module is always one file, never a static program.
    if(static AND NOT the_FORMAT STREQUAL "WASM")
        list(APPEND asked static)
    endif()
    swapdemo_decide_build_options(decided ${facts} TABLE "${TABLE}" ASKED ${asked}
        CLASHES ${clashes} REFUSED ${refused})
    set(setup "${the_COMPILER} ${the_VERSION} for ${the_PROCESSOR} (${the_FORMAT}, linker \
${linker}), ${the_CONFIG}, static ${static}, hardened ${harden}, flags '${the_FLAGS}'")
    if(decided STREQUAL expected)
        message("${setup}: as known")
        return()
    endif()
    set(rows "${answer}")
    set(diff "")
    foreach(status IN LISTS decided)
        list(POP_FRONT rows options known)
        swapdemo_plain_status(plain ${known})
        if(NOT status STREQUAL plain)
            string(APPEND diff "\n    ${options}: decided ${status}, known ${known}")
        endif()
    endforeach()
    list(LENGTH decided got)
    list(LENGTH expected want)
    set(failures "${failures}\n${setup}: ${got} rows decided, ${want} known${diff}" PARENT_SCOPE)
endfunction()

# Every toolchain, at each major version that it names.
set(setups "Release|ON|ON|" "RelWithDebInfo|ON|ON|" "Debug|ON|ON|" "None|ON|ON|"
    "Release|OFF|ON|" "Release|ON|OFF|" "Debug|OFF|OFF|"
    "Release|ON|ON|-ffile-prefix-map=/home/someone/swapdemo=." "None|ON|ON|-g -O2")
set(failures "")
set(n 0)
foreach(key IN LISTS swapdemo_toolchains)
    math(EXPR n "${n} + 1")
    string(REPLACE "|" ";" fields "${key}")
    list(GET fields 0 compiler)
    list(GET fields 1 linker)
    list(GET fields 2 processors)
    list(GET fields 3 format)
    list(GET fields 4 flags)
    separate_arguments(compiler)
    separate_arguments(processors)
    list(POP_FRONT compiler id)
    foreach(version IN LISTS compiler)
        foreach(processor IN LISTS processors)
            foreach(setup IN LISTS setups)
                string(REPLACE "|" ";" setup "${setup}")
                list(POP_FRONT setup config static harden own_flags)
                string(STRIP "${flags} ${own_flags}" all_flags)
                decide_as_known(${n} ${linker} ${static} ${harden} COMPILER ${id}
                    VERSION ${version}.1.0 PROCESSOR ${processor} FORMAT ${format}
                    CONFIG ${config} FLAGS "${all_flags}")
            endforeach()
        endforeach()
    endforeach()
endforeach()

# Each row's first version for each compiler, and the last before it, in the
# first setup of that compiler in which a version that has every row uses it.
set(rows ${swapdemo_first_versions})
while(rows)
    list(POP_FRONT rows row first_gcc first_clang)
    foreach(id IN ITEMS GCC Clang)
        string(TOLOWER "first_${id}" since)
        set(since ${${since}})
        if(NOT since MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
            continue()
        endif()
        set(n 0)
        set(found "")
        foreach(key IN LISTS swapdemo_toolchains)
            math(EXPR n "${n} + 1")
            string(REPLACE "|" ";" fields "${key}")
            list(GET fields 2 processors)
            separate_arguments(processors)
            list(GET processors 0 processor)
            list(GET fields 3 format)
            set(facts COMPILER ${id} VERSION 99.0.0 PROCESSOR ${processor} FORMAT ${format}
                CONFIG Release FLAGS "")
            swapdemo_known_answer(answer ${facts} LINKER default STATIC ON HARDEN ON
                SANITIZE OFF TOOLCHAIN ${n})
            swapdemo_status_of(status answer "${row}")
            if(key MATCHES "^${id} " AND key MATCHES "\\|$" AND status STREQUAL "used")
                list(GET fields 1 linker)
                set(found ${n})
                break()
            endif()
        endforeach()
        if(NOT found)
            string(APPEND failures "\nno toolchain of ${id}'s uses ${row}, to try its first "
                "version in")
            continue()
        endif()
        # The last version before M.m.p: M.m.(p-1), M.(m-1).99 or (M-1).99.99.
        string(REPLACE "." ";" parts "${since}")
        list(POP_FRONT parts major minor patch)
        if(patch GREATER 0)
            math(EXPR patch "${patch} - 1")
        elseif(minor GREATER 0)
            math(EXPR minor "${minor} - 1")
            set(patch 99)
        else()
            math(EXPR major "${major} - 1")
            set(minor 99)
            set(patch 99)
        endif()
        foreach(version IN ITEMS ${major}.${minor}.${patch} ${since})
            decide_as_known(${found} ${linker} ON ON COMPILER ${id} VERSION ${version}
                PROCESSOR ${processor} FORMAT ${format} CONFIG Release FLAGS "")
        endforeach()
    endforeach()
endwhile()

# A None build that optimises by its flags alone is said to go unfortified,
# unless the flags define _FORTIFY_SOURCE themselves or do not optimise.
foreach(flags IN ITEMS "-g -O2" "-O2 -D_FORTIFY_SOURCE=2" "-O2 -O0" "-g")
    swapdemo_decide_build_options(decided TABLE "${TABLE}" COMPILER GCC VERSION 12.2.0
        PROCESSOR x86_64 FORMAT ELF CONFIG None FLAGS "${flags}" ASKED hardening)
    set(reasons "")
    list(LENGTH swapdemo_rows cells)
    math(EXPR rows "${cells} / 2")
    foreach(n RANGE 1 ${rows})
        string(APPEND reasons "${decided_REASON_${n}}|")
    endforeach()
    set(said NO)
    if(reasons MATCHES "\\|the None build's flags \\(${flags}\\) optimise but define no _FORTIFY")
        set(said YES)
    endif()
    set(should NO)
    if(flags STREQUAL "-g -O2")
        set(should YES)
    endif()
    if(NOT said STREQUAL should)
        string(APPEND failures "\nwith the None build's flags '${flags}', the reasons: "
            "'${reasons}'")
    endif()
endforeach()
if(failures)
    message(FATAL_ERROR "the build decides otherwise than known:${failures}")
endif()
message("every setup decided as known")
