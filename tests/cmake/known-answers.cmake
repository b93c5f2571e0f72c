# What each toolchain that swapdemo is built with must make of every row of
# the build options' table: this file's own statement, not read from the
# table nor from what configure recorded, so that a wrong decision, or a row
# lost from the table, fails the tests.
#
#   swapdemo_known_answer(<out> COMPILER <GCC|Clang> VERSION <version>
#       LINKER <name> PROCESSOR <processor> FORMAT <ELF|PE|WASM> CONFIG <type>
#       FLAGS <the user's flags> [LINK_FLAGS <their link flags>] STATIC <bool>
#       HARDEN <bool> SANITIZE <bool> [TOOLCHAIN <n>])
#
# sets <out> to a list of each row, as "<compile> | <link>", followed by its
# status in detail (swapdemo_plain_status gives the record's word for it),
# and <out>_TOOLCHAIN to the toolchain as a person names it; <out> is empty
# where no answer is known for it. LINKER is the one named by
# -fuse-ld=, or "default". STATIC and HARDEN are as asked, not as they came
# out.

# Every row, as a compiler that has them all takes it for x86-64 with
# ld.bfd in an optimised, static and hardened build.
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
    "-fstrict-flex-arrays=3 |" used
    "-fstack-clash-protection |" used
    "-fcf-protection=full |" used
    "-mbranch-protection=standard |" other-target
    "-ftrivial-auto-var-init=zero |" used
    "-fzero-init-padding-bits=all |" used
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
# The first GCC and the first Clang that have a row, as the OpenSSF's
# Compiler Options Hardening Guide for C and C++ gives them where it does:
# each row as <row> <GCC> <Clang>, "any" for every version, "—" for none. A
# row left out here takes no version.
set(swapdemo_first_versions
    -Wformat=2 2.95.3 4.0.0
    -Wimplicit-fallthrough 7.0.0 4.0.0
    -Werror=format-security 2.95.3 4.0.0
    -Wtrampolines 4.3.0 —
    -Wbidi-chars=any 12.0.0 —
    -fstack-protector-strong 4.9.0 6.0.0
    -D_FORTIFY_SOURCE=3 12.0.0 9.0.0
    -D_FORTIFY_SOURCE=2 4.0.0 5.0.0
    -D_GLIBCXX_ASSERTIONS 6.0.0 any
    -fstrict-flex-arrays=3 13.0.0 16.0.0
    -fstack-clash-protection 8.0.0 11.0.0
    -fcf-protection=full 8.0.0 7.0.0
    -mbranch-protection=standard 9.0.0 8.0.0
    -ftrivial-auto-var-init=zero 12.0.0 16.0.0
    -fzero-init-padding-bits=all 15.0.0 —
    -fno-delete-null-pointer-checks 3.0.0 7.0.0
    -fno-strict-overflow 4.2.0 any
    -fno-strict-aliasing 2.95.3 2.9.0
    "-fPIE -pie" any 5.0.0
    -ffile-prefix-map=<source>=. 8.0.0 10.0.0)
# The rows of the static program and of a reproducible build, which
# SWAPDEMO_HARDEN does not switch, and of fortification, which only an
# optimised build type takes.
set(swapdemo_static_rows -static-pie -Wl,-z,pack-relative-relocs -Wl,--gc-sections -static)
set(swapdemo_reproducible_rows -ffile-prefix-map=<source>=. -Wl,--no-insert-timestamp)
set(swapdemo_fortify_rows -D_FORTIFY_SOURCE=3 -D_FORTIFY_SOURCE=2)
# The user's own words that leave a row out, each as <row> <option> <off>:
# where the last of their words that matches <option> matches <off>, the row
# is theirs (own-flags), unless it does not apply at all.
set(swapdemo_turned_off_by
    -Wformat=2 "-W(no-)?format(=[^ ]*)?" -Wno-format
    -Wimplicit-fallthrough "-W(no-)?implicit-fallthrough(=[^ ]*)?" -Wno-implicit-fallthrough
    -Werror=format-security "-W(no-)?(error=)?format(-security|=[^ ]*)?"
    "-Wno-(format|format-security|error=format-security)"
    -Wtrampolines "-W(no-)?trampolines" -Wno-trampolines
    -Wbidi-chars=any "-W(no-)?bidi-chars(=[^ ]*)?" -Wno-bidi-chars
    -fstack-protector-strong "-f(no-)?stack-protector[^ ]*" -fno-stack-protector
    -D_FORTIFY_SOURCE=3 "-[DU]_FORTIFY_SOURCE[^ ]*" "-U_FORTIFY_SOURCE|.*=0"
    -D_FORTIFY_SOURCE=2 "-[DU]_FORTIFY_SOURCE[^ ]*" "-U_FORTIFY_SOURCE|.*=0"
    -D_GLIBCXX_ASSERTIONS "-[DU]_GLIBCXX_ASSERTIONS[^ ]*" "-U.*"
    -fstrict-flex-arrays=3 "-fstrict-flex-arrays[^ ]*" -fstrict-flex-arrays=0
    -fstack-clash-protection "-f(no-)?stack-clash-protection" -fno-stack-clash-protection
    -fcf-protection=full "-fcf-protection[^ ]*" -fcf-protection=none
    -mbranch-protection=standard "-mbranch-protection=[^ ]*" -mbranch-protection=none
    -ftrivial-auto-var-init=zero "-ftrivial-auto-var-init=[^ ]*"
    -ftrivial-auto-var-init=uninitialized
    -fzero-init-padding-bits=all "-fzero-init-padding-bits=[^ ]*"
    -fzero-init-padding-bits=standard
    -fno-delete-null-pointer-checks "-f(no-)?delete-null-pointer-checks"
    -fdelete-null-pointer-checks
    -fno-strict-overflow "-f(no-)?strict-overflow" -fstrict-overflow
    -fno-strict-aliasing "-f(no-)?strict-aliasing" -fstrict-aliasing
    -Wl,-z,relro "-Wl,-z,(lazy|now)" -Wl,-z,lazy
    -Wl,-z,relro "-Wl,-z,(no)?relro" -Wl,-z,norelro
    -Wl,-z,noexecstack "-Wl,-z,(no)?execstack" -Wl,-z,execstack
    -Wl,--as-needed "-Wl,--(no-)?as-needed" -Wl,--no-as-needed
    -Wl,--as-needed "-Wl,--(no-)?copy-dt-needed-entries" -Wl,--copy-dt-needed-entries
    -Wl,--dynamicbase "-Wl,--(disable-)?dynamicbase" -Wl,--disable-dynamicbase
    -Wl,--dynamicbase "-Wl,--(disable-)?high-entropy-va" -Wl,--disable-high-entropy-va
    -Wl,--dynamicbase "-Wl,--(disable-)?nxcompat" -Wl,--disable-nxcompat
    "-fPIE -pie" "-f(no-)?PIE|-(no-)?pie" "-fno-PIE|-no-pie"
    -static-pie "-f(no-)?PIE|-(no-)?pie" "-fno-PIE|-no-pie"
    -Wl,-z,pack-relative-relocs "-Wl,-z,(no)?pack-relative-relocs" -Wl,-z,nopack-relative-relocs
    -Wl,--gc-sections "-Wl,--(no-)?gc-sections" -Wl,--no-gc-sections
    -ffile-prefix-map=<source>=. "-f(file|debug)-prefix-map=[^ ]*" ".+"
    -Wl,--no-insert-timestamp "-Wl,--(no-)?insert-timestamp" -Wl,--insert-timestamp)

# Sets in the list <into> the status of the one row whose options include
# the words <row>, for each <row> <status> given.
function(swapdemo_set_status into)
    set(rows ${${into}})
    while(ARGN)
        list(POP_FRONT ARGN row status)
        # Where each row stands, found once, as the rows' order never changes.
        get_property(i GLOBAL PROPERTY "swapdemo_row_of ${row}")
        if(NOT i)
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
            set_property(GLOBAL PROPERTY "swapdemo_row_of ${row}" ${i})
        endif()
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

# Sets <out> to the plain status, as the record gives it, of a status of
# these answers: used; missing where the build should have the row and
# cannot; n/a where the row does not apply.
function(swapdemo_plain_status out status)
    set(plain n/a)
    if(status MATCHES "^(used|missing)$")
        set(plain ${status})
    elseif(status MATCHES "^(too-old|clashes|refused|headers|unfortified)$")
        set(plain missing)
    endif()
    set(${out} ${plain} PARENT_SCOPE)
endfunction()

# The toolchains: each one's key, "<compiler> <major versions>|<linker>|
# <processors>|<format>|<flags>" (the user's flags that change an answer,
# where any do), then the rows where it differs from the rows above, each
# as <row> <status>. What a version lacks, swapdemo_first_versions says.
set(swapdemo_toolchains "")
macro(swapdemo_toolchain key)
    list(APPEND swapdemo_toolchains "${key}")
    list(LENGTH swapdemo_toolchains swapdemo_count)
    set(swapdemo_toolchain_${swapdemo_count} ${ARGN})
endmacro()
set(without_static_pie -static-pie refused -fcf-protection=full other-target)
set(windows -fstack-clash-protection other-target -Wl,-z,relro other-target
    -Wl,-z,noexecstack other-target -Wl,--as-needed other-target -Wl,--dynamicbase used
    "-fPIE -pie" other-target -static-pie other-target -Wl,-z,pack-relative-relocs other-target
    -static used -Wl,--no-insert-timestamp used -D_FORTIFY_SOURCE=3 headers)
swapdemo_toolchain("GCC 12|default|x86_64 i686|ELF|")
swapdemo_toolchain("GCC 12|gold|x86_64|ELF|" -static-pie refused
    -Wl,-z,pack-relative-relocs refused)
swapdemo_toolchain("GCC 12|default|x86_64|ELF|-mindirect-branch=thunk"
    -fcf-protection=full clashes)
swapdemo_toolchain("GCC 12|default|x86_64|ELF|-fstack-check" -fstack-clash-protection clashes)
swapdemo_toolchain("GCC 11 13 14 15|default|x86_64|ELF|")
swapdemo_toolchain("Clang 14 16 17 18 19|default|x86_64|ELF|")
swapdemo_toolchain("Clang 14|lld|x86_64|ELF|" -Wl,-z,pack-relative-relocs refused)
swapdemo_toolchain("GCC 12|default|aarch64|ELF|" -fcf-protection=full other-target
    -mbranch-protection=standard used -Wl,-z,pack-relative-relocs refused)
swapdemo_toolchain("GCC 12|default|ppc64le|ELF|" ${without_static_pie})
swapdemo_toolchain("GCC 12|default|armv5tel armv7l mips mips64 s390x riscv64|ELF|"
    ${without_static_pie} -Wl,-z,pack-relative-relocs refused)
swapdemo_toolchain("GCC 12|default|x86_64|PE|" ${windows})
swapdemo_toolchain("Clang 14|lld|x86_64|PE|" ${windows})
swapdemo_toolchain("Clang 16|lld|ARM64|PE|" ${windows} -fcf-protection=full
    other-target -mbranch-protection=standard used)
swapdemo_toolchain("Clang 14|default|wasm32|WASM|" -fstack-protector-strong
    other-target -D_FORTIFY_SOURCE=3 other-target -D_FORTIFY_SOURCE=2 other-target
    -D_GLIBCXX_ASSERTIONS other-target -fstack-clash-protection other-target
    -fcf-protection=full other-target -Wl,-z,relro other-target -Wl,-z,noexecstack other-target
    -Wl,--as-needed other-target "-fPIE -pie" other-target -static-pie not-asked
    -Wl,-z,pack-relative-relocs not-asked -Wl,--gc-sections not-asked -static not-asked)

# Sets <prefix>_ID, <prefix>_MAJORS, <prefix>_LINKER, <prefix>_PROCESSORS,
# <prefix>_FORMAT and <prefix>_FLAGS to the fields of the key of toolchain
# <n> (from 1), each list as a list.
function(swapdemo_toolchain_setup n prefix)
    math(EXPR i "${n} - 1")
    list(GET swapdemo_toolchains ${i} key)
    string(REPLACE "|" ";" key "${key}")
    list(POP_FRONT key majors linker processors format flags)
    separate_arguments(majors)
    list(POP_FRONT majors id)
    separate_arguments(processors)
    separate_arguments(flags)
    foreach(field IN ITEMS id majors linker processors format flags)
        string(TOUPPER "${field}" upper)
        set(${prefix}_${upper} "${${field}}" PARENT_SCOPE)
    endforeach()
endfunction()

# Sets <out> to the name by which the build knows the row <options>, given
# as "<compile> | <link>", as the build names it.
function(swapdemo_name_of_row out options)
    string(REGEX REPLACE " *\\|.*" "" compile "${options}")
    string(REGEX REPLACE "^[^|]*\\| *" "" link "${options}")
    swapdemo_row_name(name "${compile}" "${link}")
    set(${out} "${name}" PARENT_SCOPE)
endfunction()
# Each row's name, in the order of swapdemo_rows.
set(swapdemo_row_names "")
set(swapdemo_left ${swapdemo_rows})
while(swapdemo_left)
    list(POP_FRONT swapdemo_left swapdemo_options swapdemo_status)
    swapdemo_name_of_row(swapdemo_name "${swapdemo_options}")
    list(APPEND swapdemo_row_names "${swapdemo_name}")
endwhile()

# Sets <out> to whether <version> of <compiler> has the row <row>, by
# swapdemo_first_versions: YES, NO, or NONE where no version has it.
function(swapdemo_has out compiler version row)
    set(has YES)
    list(FIND swapdemo_first_versions "${row}" at)
    if(at GREATER_EQUAL 0)
        math(EXPR at "${at} + 1")
        if(compiler STREQUAL "Clang")
            math(EXPR at "${at} + 1")
        endif()
        list(GET swapdemo_first_versions ${at} since)
        if(since STREQUAL "—")
            set(has NONE)
        elseif(NOT since STREQUAL "any" AND version VERSION_LESS since)
            set(has NO)
        endif()
    endif()
    set(${out} ${has} PARENT_SCOPE)
endfunction()

# TOOLCHAIN <n> takes the n-th toolchain's setup whatever VERSION is, as the
# decision's test does to try versions that no toolchain above names.
function(swapdemo_known_answer out)
    cmake_parse_arguments(PARSE_ARGV 1 the "" "COMPILER;VERSION;LINKER;PROCESSOR;FORMAT;CONFIG;\
FLAGS;LINK_FLAGS;STATIC;HARDEN;SANITIZE;TOOLCHAIN" "")
    string(REGEX MATCH "^[0-9]+" major "${the_VERSION}")
    set(${out}_TOOLCHAIN "${the_COMPILER} ${the_VERSION} with the ${the_LINKER} linker for \
${the_PROCESSOR} (${the_FORMAT}), flags '${the_FLAGS}'" PARENT_SCOPE)
    # The toolchain that matches, and of those, the one that names the most
    # of the build's flags.
    set(best "${the_TOOLCHAIN}")
    set(most -1)
    list(LENGTH swapdemo_toolchains count)
    foreach(n RANGE 1 ${count})
        if(the_TOOLCHAIN)
            break()
        endif()
        swapdemo_toolchain_setup(${n} key)
        set(named 0)
        foreach(flag IN LISTS key_FLAGS)
            string(FIND " ${the_FLAGS} " " ${flag} " at)
            if(at GREATER_EQUAL 0)
                math(EXPR named "${named} + 1")
            else()
                set(named -1)
                break()
            endif()
        endforeach()
        if(key_ID STREQUAL the_COMPILER AND major IN_LIST key_MAJORS
                AND key_LINKER STREQUAL the_LINKER AND the_PROCESSOR IN_LIST key_PROCESSORS
                AND key_FORMAT STREQUAL the_FORMAT AND named GREATER most)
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
    # What the compiler's version lacks: a row that stands in for another
    # is used where the build lacks that one, if the version has it.
    set(rows ${answer})
    set(answer "")
    set(lacking "")
    set(names ${swapdemo_row_names})
    while(rows)
        list(POP_FRONT rows options status)
        list(POP_FRONT names row)
        if(status STREQUAL "stands-in" AND lacking MATCHES "-D_FORTIFY_SOURCE=3")
            set(status used)
        endif()
        separate_arguments(words UNIX_COMMAND "${row}")
        foreach(word IN ITEMS "${row}" ${words})
            if(status STREQUAL "used")
                swapdemo_has(has ${the_COMPILER} ${the_VERSION} "${word}")
                if(has STREQUAL "NONE")
                    set(status other-target)
                elseif(has STREQUAL "NO")
                    set(status too-old)
                endif()
            endif()
        endforeach()
        if(status MATCHES "^(too-old|headers)$")
            list(APPEND lacking "${row}")
        endif()
        list(APPEND answer "${options}" ${status})
    endwhile()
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
    separate_arguments(words UNIX_COMMAND "${the_FLAGS} ${the_LINK_FLAGS}")
    set(rules ${swapdemo_turned_off_by})
    while(words AND rules)
        list(POP_FRONT rules row option off)
        set(last "")
        foreach(word IN LISTS words)
            if(word MATCHES "^(${option})$")
                set(last "${word}")
            endif()
        endforeach()
        if(last MATCHES "^(${off})$")
            swapdemo_status_of(status answer ${row})
            if(NOT status MATCHES "^(not-asked|other-target)$")
                swapdemo_set_status(answer ${row} own-flags)
            endif()
        endif()
    endwhile()
    # Other build types are not fortified, and the first row that would
    # fortify is missing where the user's flags optimise without it.
    string(REGEX MATCHALL "(^| )-O[^ ]*" levels "${the_FLAGS}")
    list(POP_BACK levels level)
    set(unfortified other-build-type)
    if(level AND NOT level MATCHES "-O0$" AND NOT the_FLAGS MATCHES "-D *_FORTIFY_SOURCE")
        set(unfortified unfortified)
    endif()
    if(NOT the_CONFIG MATCHES "^(Release|RelWithDebInfo|MinSizeRel)$")
        foreach(row IN LISTS swapdemo_fortify_rows)
            swapdemo_status_of(status answer ${row})
            if(status MATCHES "^(used|headers)$")
                swapdemo_set_status(answer ${row} ${unfortified})
                set(unfortified other-build-type)
            endif()
        endforeach()
    endif()
    set(${out} "${answer}" PARENT_SCOPE)
endfunction()
