# Feeds the build's decision every toolchain whose answer is known, with no
# compiler: each setup, and what its checks would find, goes in as what the
# build knows, and every row must come out as known-answers.cmake says, in
# each kind of build type, static or not, hardened or not, and with the
# user's own prefix map; and at each first version of a row, and the last
# version before it. Run as CTest's decision test runs it:
#
#   cmake -D TABLE=<BuildOptions.md> -P decision.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/BuildOptions.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/known-answers.cmake)
# Read once here, the table is not read again by each decision.
swapdemo_read_build_options("${TABLE}" row)

# Decides the setup that <facts> give, with the known answer of toolchain
# <n>, and adds to <failures> where the two differ.
function(decide_as_known n linker static harden)
    set(facts ${ARGN})
    swapdemo_known_answer(answer ${facts} LINKER ${linker} STATIC ${static}
        HARDEN ${harden} SANITIZE OFF TOOLCHAIN ${n})
    cmake_parse_arguments(the "" "COMPILER;VERSION;PROCESSOR;FORMAT;CONFIG;FLAGS;LINK_FLAGS" ""
        ${facts})
    # The checks' findings are the rows known to clash or be refused, and the
    # kinds of row asked for follow the options.
    set(clashes "")
    set(refused "")
    set(expected "")
    set(rows "${answer}")
    set(names ${swapdemo_row_names})
    while(rows)
        list(POP_FRONT rows options status)
        list(POP_FRONT names name)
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
${linker}), ${the_CONFIG}, static ${static}, hardened ${harden}, flags '${the_FLAGS}', link \
flags '${the_LINK_FLAGS}'")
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

# Every toolchain, at each major version that it names, each setup as
# <build type>|<static>|<hardened>|<the user's flags>|<their link flags>; and
# at its first version and processor, the user's words that turn rows off,
# their last word on an option deciding.
set(setups "Release|ON|ON||" "RelWithDebInfo|ON|ON||" "Debug|ON|ON||" "None|ON|ON||"
    "Release|OFF|ON||" "Release|ON|OFF||" "Debug|OFF|OFF||"
    "Release|ON|ON|-ffile-prefix-map=/home/someone/swapdemo=.|" "None|ON|ON|-g -O2|")
set(turning_off
    "Release|ON|ON|-fno-stack-protector -fcf-protection=none -Wno-format -U_FORTIFY_SOURCE \
-fstrict-aliasing -mbranch-protection=none|-Wl,-z,lazy -Wl,-z,execstack -Wl,--disable-nxcompat"
    "Release|ON|ON|-fno-stack-protector -fstack-protector-strong -U_FORTIFY_SOURCE \
-D_FORTIFY_SOURCE=2 -Wno-format -Wformat|-Wl,-z,lazy -Wl,-z,now"
    "Release|ON|ON|-fno-PIE|-no-pie -Wl,-z,nopack-relative-relocs"
    "Debug|ON|ON|-ftrivial-auto-var-init=uninitialized -U_GLIBCXX_ASSERTIONS|-Wl,--no-gc-sections")
set(failures "")
list(LENGTH swapdemo_toolchains toolchains)
foreach(n RANGE 1 ${toolchains})
    swapdemo_toolchain_setup(${n} key)
    foreach(version IN LISTS key_MAJORS)
        foreach(processor IN LISTS key_PROCESSORS)
            set(tried ${setups})
            list(GET key_MAJORS 0 first_version)
            list(GET key_PROCESSORS 0 first_processor)
            if(version STREQUAL first_version AND processor STREQUAL first_processor)
                list(APPEND tried ${turning_off})
            endif()
            foreach(setup IN LISTS tried)
                string(REPLACE "|" ";" setup "${setup}")
                list(POP_FRONT setup config static harden own_flags link_flags)
                list(JOIN key_FLAGS " " flags)
                string(STRIP "${flags} ${own_flags}" all_flags)
                decide_as_known(${n} ${key_LINKER} ${static} ${harden} COMPILER ${key_ID}
                    VERSION ${version}.1.0 PROCESSOR ${processor} FORMAT ${key_FORMAT}
                    CONFIG ${config} FLAGS "${all_flags}" LINK_FLAGS "${link_flags}")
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
        set(found "")
        foreach(n RANGE 1 ${toolchains})
            swapdemo_toolchain_setup(${n} key)
            list(GET key_PROCESSORS 0 processor)
            swapdemo_known_answer(answer COMPILER ${id} VERSION 99.0.0 PROCESSOR ${processor}
                FORMAT ${key_FORMAT} CONFIG Release FLAGS "" LINKER ${key_LINKER} STATIC ON
                HARDEN ON SANITIZE OFF TOOLCHAIN ${n})
            swapdemo_status_of(status answer "${row}")
            if(key_ID STREQUAL id AND NOT key_FLAGS AND status STREQUAL "used")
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
            decide_as_known(${found} ${key_LINKER} ON ON COMPILER ${id} VERSION ${version}
                PROCESSOR ${processor} FORMAT ${key_FORMAT} CONFIG Release FLAGS "")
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
