# What each toolchain that swapdemo is built with must make of every row of
# the build options' table: this file's own statement, not read from the
# table nor from what configure recorded, so that a wrong decision, or a row
# lost from the table, fails the tests.
#
#   swapdemo_known_answer(<out> COMPILER <GCC|Clang> VERSION <version>
#       LINKER <name> PROCESSOR <processor> FORMAT <ELF|PE|WASM> CONFIG <type>
#       FLAGS <the user's flags> STATIC <bool> HARDEN <bool> SANITIZE <bool>)
#
# sets <out> to a list of each row, as "<compile> | <link>", followed by its
# status, and <out>_TOOLCHAIN to the toolchain as a person names it; <out> is
# empty where no answer is known for it. LINKER is the one named by
# -fuse-ld=, or "default". STATIC and HARDEN are as asked, not as they came
# out.

# Every row, as GCC 12 for x86-64 with ld.bfd takes it in an optimised,
# static and hardened build.
set(swapdemo_rows
    "-Wformat -Wformat=2 |" used
    "-Wimplicit-fallthrough |" used
    "-Werror=format-security |" used
    "-Wtrampolines |" used
    "-Wbidi-chars=any |" used
    "-fstack-protector-strong | -fstack-protector-strong" used
    "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3 |" used
    "-U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=2 |" stands-in
    "-D_GLIBCXX_ASSERTIONS |" used
    "-fstrict-flex-arrays=3 |" too-old
    "-fstack-clash-protection |" used
    "-fcf-protection=full |" used
    "-mbranch-protection=standard |" other-target
    "-ftrivial-auto-var-init=zero |" used
    "-fzero-init-padding-bits=all |" too-old
    "-fno-delete-null-pointer-checks |" used
    "-fno-strict-overflow |" used
    "-fno-strict-aliasing |" used
    "| -Wl,-z,relro -Wl,-z,now" used
    "| -Wl,-z,noexecstack" used
    "| -Wl,--as-needed -Wl,--no-copy-dt-needed-entries" used
    "| -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat" other-target
    "-fPIE | -fPIE -pie" used
    "-fPIE | -static-pie" used
    "| -Wl,-z,pack-relative-relocs" used
    "-ffunction-sections -fdata-sections | -Wl,--gc-sections" used
    "| -static" other-target
    "-ffile-prefix-map=<source>=. -ffile-prefix-map=<build>=. |" used
    "| -Wl,--no-insert-timestamp" other-target)
# The rows of the static program and of a reproducible build, which
# SWAPDEMO_HARDEN does not switch, and of fortification, which only an
# optimised build type takes.
set(swapdemo_static_rows -static-pie -Wl,-z,pack-relative-relocs -Wl,--gc-sections -static)
set(swapdemo_reproducible_rows -ffile-prefix-map=<source>=. -Wl,--no-insert-timestamp)
set(swapdemo_fortify_rows -D_FORTIFY_SOURCE=3 -D_FORTIFY_SOURCE=2)

# Sets in the list <into> the status of the one row whose options include
# the words <row>, for each <row> <status> given.
function(swapdemo_set_status into)
    set(rows ${${into}})
    while(ARGN)
        list(POP_FRONT ARGN row status)
        set(found "")
        list(LENGTH rows count)
        math(EXPR last "${count} - 2")
        foreach(i RANGE 0 ${last} 2)
            list(GET rows ${i} options)
            string(FIND " ${options} " " ${row} " at)
            if(at GREATER_EQUAL 0)
                list(APPEND found ${i})
            endif()
        endforeach()
        list(LENGTH found count)
        if(NOT count EQUAL 1)
            message(FATAL_ERROR "known answers: '${row}' names ${count} rows, not one")
        endif()
        math(EXPR i "${found} + 1")
        list(REMOVE_AT rows ${i})
        list(INSERT rows ${i} ${status})
    endwhile()
    set(${into} "${rows}" PARENT_SCOPE)
endfunction()

# Sets <out> to the status that the list <from> gives the row <row>.
function(swapdemo_status_of out from row)
    set(rows ${${from}})
    set(${out} "" PARENT_SCOPE)
    while(rows)
        list(POP_FRONT rows options status)
        string(FIND " ${options} " " ${row} " at)
        if(at GREATER_EQUAL 0)
            set(${out} ${status} PARENT_SCOPE)
        endif()
    endwhile()
endfunction()

# The toolchains: each one's key, "<compiler> <major version>|<linker>|
# <processors>|<format>|<flags>" (the user's flags that change an answer,
# where any do), then the rows where it differs from the rows above, each
# as <row> <status>.
set(swapdemo_toolchains "")
macro(swapdemo_toolchain key)
    list(APPEND swapdemo_toolchains "${key}")
    list(LENGTH swapdemo_toolchains swapdemo_count)
    set(swapdemo_toolchain_${swapdemo_count} ${ARGN})
endmacro()
set(clang_14 -Wtrampolines other-target -Wbidi-chars=any other-target
    -ftrivial-auto-var-init=zero too-old -fzero-init-padding-bits=all other-target)
set(clang_16 ${clang_14} -ftrivial-auto-var-init=zero used -fstrict-flex-arrays=3 used)
set(without_static_pie -static-pie refused -fcf-protection=full other-target)
set(windows -fstack-clash-protection other-target -Wl,-z,relro other-target
    -Wl,-z,noexecstack other-target -Wl,--as-needed other-target -Wl,--dynamicbase used
    "-fPIE -pie" other-target -static-pie other-target -Wl,-z,pack-relative-relocs other-target
    -static used -Wl,--no-insert-timestamp used)
swapdemo_toolchain("GCC 12|default|x86_64 i686|ELF|")
swapdemo_toolchain("GCC 12|gold|x86_64|ELF|" -static-pie refused -Wl,-z,pack-relative-relocs refused)
swapdemo_toolchain("GCC 12|default|x86_64|ELF|-mindirect-branch=thunk"
    -fcf-protection=full clashes)
swapdemo_toolchain("GCC 12|default|x86_64|ELF|-fstack-check" -fstack-clash-protection clashes)
swapdemo_toolchain("GCC 11|default|x86_64|ELF|" -D_FORTIFY_SOURCE=3 too-old
    -D_FORTIFY_SOURCE=2 used -Wbidi-chars=any too-old -ftrivial-auto-var-init=zero too-old)
swapdemo_toolchain("GCC 13|default|x86_64|ELF|" -fstrict-flex-arrays=3 used)
swapdemo_toolchain("GCC 14|default|x86_64|ELF|" -fstrict-flex-arrays=3 used)
swapdemo_toolchain("GCC 15|default|x86_64|ELF|" -fstrict-flex-arrays=3 used
    -fzero-init-padding-bits=all used)
swapdemo_toolchain("Clang 14|default|x86_64|ELF|" ${clang_14})
swapdemo_toolchain("Clang 14|lld|x86_64|ELF|" ${clang_14} -Wl,-z,pack-relative-relocs refused)
foreach(version IN ITEMS 16 17 18 19)
    swapdemo_toolchain("Clang ${version}|default|x86_64|ELF|" ${clang_16})
endforeach()
swapdemo_toolchain("GCC 12|default|aarch64|ELF|" -fcf-protection=full other-target
    -mbranch-protection=standard used -Wl,-z,pack-relative-relocs refused)
swapdemo_toolchain("GCC 12|default|ppc64le|ELF|" ${without_static_pie})
swapdemo_toolchain("GCC 12|default|armv5tel armv7l mips mips64 s390x riscv64|ELF|"
    ${without_static_pie} -Wl,-z,pack-relative-relocs refused)
swapdemo_toolchain("GCC 12|default|x86_64|PE|" ${windows})
swapdemo_toolchain("Clang 14|lld|x86_64|PE|" ${clang_14} ${windows})
swapdemo_toolchain("Clang 16|lld|ARM64|PE|" ${clang_16} ${windows} -fcf-protection=full
    other-target -mbranch-protection=standard used)
swapdemo_toolchain("Clang 14|default|wasm32|WASM|" ${clang_14} -fstack-protector-strong
    other-target -D_FORTIFY_SOURCE=3 other-target -D_FORTIFY_SOURCE=2 other-target
    -D_GLIBCXX_ASSERTIONS other-target -fstack-clash-protection other-target
    -fcf-protection=full other-target -Wl,-z,relro other-target -Wl,-z,noexecstack other-target
    -Wl,--as-needed other-target "-fPIE -pie" other-target -static-pie not-asked
    -Wl,-z,pack-relative-relocs not-asked -Wl,--gc-sections not-asked -static not-asked)

function(swapdemo_known_answer out)
    cmake_parse_arguments(PARSE_ARGV 1 the ""
        "COMPILER;VERSION;LINKER;PROCESSOR;FORMAT;CONFIG;FLAGS;STATIC;HARDEN;SANITIZE" "")
    string(REGEX MATCH "^[0-9]+" major "${the_VERSION}")
    set(${out}_TOOLCHAIN "${the_COMPILER} ${the_VERSION} with the ${the_LINKER} linker for \
${the_PROCESSOR} (${the_FORMAT}), flags '${the_FLAGS}'" PARENT_SCOPE)
    # The toolchain that matches, and of those, the one that names the most
    # of the build's flags.
    set(best "")
    set(most -1)
    set(n 0)
    foreach(key IN LISTS swapdemo_toolchains)
        math(EXPR n "${n} + 1")
        string(REPLACE "|" ";" key "${key}")
        list(GET key 0 compiler)
        list(GET key 1 linker)
        list(GET key 2 processors)
        list(GET key 3 format)
        list(GET key 4 flags)
        separate_arguments(processors)
        separate_arguments(flags)
        set(named 0)
        foreach(flag IN LISTS flags)
            string(FIND " ${the_FLAGS} " " ${flag} " at)
            if(at GREATER_EQUAL 0)
                math(EXPR named "${named} + 1")
            else()
                set(named -1)
                break()
            endif()
        endforeach()
        if(compiler STREQUAL "${the_COMPILER} ${major}" AND linker STREQUAL the_LINKER
                AND the_PROCESSOR IN_LIST processors AND format STREQUAL the_FORMAT
                AND named GREATER most)
            set(best ${n})
            set(most ${named})
        endif()
    endforeach()
    set(${out} "" PARENT_SCOPE)
    if(NOT best)
        return()
    endif()
    set(answer ${swapdemo_rows})
    swapdemo_set_status(answer ${swapdemo_toolchain_${best}})
    # What the build asked for, its flags and its build type change.
    if(NOT the_STATIC OR the_SANITIZE)
        foreach(row IN LISTS swapdemo_static_rows)
            swapdemo_set_status(answer ${row} not-asked)
        endforeach()
    endif()
    if(NOT the_HARDEN)
        set(rows ${answer})
        while(rows)
            list(POP_FRONT rows options)
            list(POP_FRONT rows status)
            set(switched yes)
            foreach(kept IN LISTS swapdemo_static_rows swapdemo_reproducible_rows)
                string(FIND " ${options} " " ${kept} " at)
                if(at GREATER_EQUAL 0)
                    set(switched no)
                endif()
            endforeach()
            if(switched)
                swapdemo_set_status(answer "${options}" not-asked)
            endif()
        endwhile()
    endif()
    if(the_FLAGS MATCHES "-prefix-map=")
        swapdemo_set_status(answer -ffile-prefix-map=<source>=. own-flags)
    endif()
    if(NOT the_CONFIG MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
        foreach(row IN LISTS swapdemo_fortify_rows)
            swapdemo_status_of(status answer ${row})
            if(status STREQUAL "used")
                swapdemo_set_status(answer ${row} other-build-type)
            endif()
        endforeach()
    endif()
    set(${out} "${answer}" PARENT_SCOPE)
endfunction()
