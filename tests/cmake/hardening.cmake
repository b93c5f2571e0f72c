# Holds the swapdemo just built, and configure's record of it, to what its
# toolchain is known to give (known-answers.cmake), as CTest's hardening
# tests run it:
#
#   cmake -D CHECK=<check> -D RECORD=<build-options.md> -D CONFIG=<build type>
#         [-D <variable>=<value>...] -P hardening.cmake
#
# or with -D SETUP=<file>, a script that sets those variables, as the build
# writes one for each build type.
#
# The toolchain is told by COMPILER, VERSION, PROCESSOR, FORMAT, the user's
# CXX_FLAGS and LINK_FLAGS (and each build type's, CXX_FLAGS_<TYPE> and
# LINK_FLAGS_<TYPE>), and STATIC, HARDEN and SANITIZE as asked. CHECK is one
# of
#   record        every row of RECORD has the status known for this build
#                 type;
#   lines         the compile and link lines of swapdemo and of every other
#                 program built here, as CMake's file API gives them for
#                 this build type (the build directory TOP must hold its
#                 query, and configure is run again there where it has no
#                 reply yet), read as the compiler reads them, the last word
#                 winning: each row known to be used for a program is in
#                 force on its lines, and no other row is, unless the user's
#                 own flags bring it;
#   elf, pe       PROGRAM, as READELF or OBJDUMP sees it, has what the rows
#                 known to be used give, and lacks what a row left out would
#                 have given where the toolchain gives none of it by itself;
#   code          likewise main.cpp's object (the stack protector, and CET on
#                 x86 or BTI and PAC on AArch64, as the program's machine
#                 tells), and code compiled with main.cpp's own command, in
#                 COMMANDS (compile_commands.json), is fortified at the level
#                 known.
# Where no answer is known for the toolchain, record skips, naming it, and
# the other checks hold the program to RECORD instead. Each check prints
# what it checked, a line each; one that lacks its tool or answer skips,
# saying why (lacking.cmake).
cmake_minimum_required(VERSION 3.25)
if(SETUP)
    include("${SETUP}")
endif()
# The tools' words are read as the C locale gives them, whatever the user's.
set(ENV{LC_ALL} C)
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/BuildOptions.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/known-answers.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/lacking.cmake)

if(NOT CONFIG)
    set(CONFIG None)
endif()
string(TOUPPER "${CONFIG}" upper)
string(STRIP "${CXX_FLAGS} ${CXX_FLAGS_${upper}}" flags)
separate_arguments(flag_words UNIX_COMMAND "${flags}")
string(REGEX MATCHALL "-fuse-ld=[^ ]+" linkers "${LINK_FLAGS} ${LINK_FLAGS_${upper}}")
set(linker default)
if(linkers)
    list(POP_BACK linkers linker)
    string(REPLACE "-fuse-ld=" "" linker "${linker}")
endif()
swapdemo_known_answer(known COMPILER ${COMPILER} VERSION ${VERSION} LINKER ${linker}
    PROCESSOR ${PROCESSOR} FORMAT ${FORMAT} CONFIG ${CONFIG} FLAGS "${flags}"
    LINK_FLAGS "${LINK_FLAGS} ${LINK_FLAGS_${upper}}"
    STATIC ${STATIC} HARDEN ${HARDEN} SANITIZE ${SANITIZE})

# The record's rows, as "<compile> | <link>" and the status in this build
# type.
file(STRINGS "${RECORD}" lines ENCODING UTF-8 REGEX "^\\| ")
list(POP_FRONT lines header)
string(REGEX REPLACE " *\\| *" ";" header "${header}")
list(FIND header "${CONFIG}" column)
if(column LESS 0)
    message(FATAL_ERROR "${RECORD} has no column for the build type '${CONFIG}': ${header}")
endif()
set(recorded "")
foreach(line IN LISTS lines)
    if(line MATCHES "^\\| `")
        string(REPLACE "`" "" line "${line}")
        string(REGEX REPLACE " *\\| *" ";" cells "${line}")
        list(GET cells 2 compile)
        list(GET cells 3 link)
        list(GET cells ${column} status)
        string(STRIP "${compile} | ${link}" options)
        list(APPEND recorded "${options}" ${status})
    endif()
endforeach()

set(expected ${known})
set(against "the known answer for ${known_TOOLCHAIN}")
if(NOT known)
    set(expected ${recorded})
    set(against "${RECORD}: no answer is known for ${known_TOOLCHAIN}")
endif()

# Sets <out> to whether the row whose options include <row> is to be used.
function(used out row)
    swapdemo_status_of(status expected "${row}")
    set(${out} NO PARENT_SCOPE)
    if(status STREQUAL "used")
        set(${out} YES PARENT_SCOPE)
    endif()
endfunction()

# Checks that whether <text> matches <pattern> is as <row> says: matches
# where the row is used, and where it is not, does not, unless ONE_WAY (the
# toolchain may give it by itself). Prints "<what>: yes" or "no" for it, as
# hardening-check does.
function(expect what row text pattern)
    cmake_parse_arguments(PARSE_ARGV 4 arg "ONE_WAY" "" "")
    set(wanted YES)
    if(row)
        used(wanted "${row}")
    endif()
    set(has NO)
    if(text MATCHES "${pattern}")
        set(has YES)
    endif()
    if(has AND NOT wanted AND NOT arg_ONE_WAY)
        message(FATAL_ERROR "${what}: yes, though ${row} is left out by ${against}")
    elseif(wanted AND NOT has)
        message(FATAL_ERROR "${what}: no, though ${row} is used by ${against}: ${text}")
    endif()
    string(TOLOWER "${has}" has)
    message(" ${what}: ${has}")
endfunction()

# Ends the check as skipped, saying why, where the program that the variable
# <tool> names, <name>, which <does>, was not found.
macro(require tool name does)
    if(NOT ${tool})
        swapdemo_lacking("${name}, which ${does}, is not installed")
    endif()
endmacro()

# Sets <out> to what <tool> prints given <arguments>, and fails if it fails.
function(run out tool)
    execute_process(COMMAND "${tool}" ${ARGN} OUTPUT_VARIABLE output ERROR_VARIABLE error
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${tool} failed (${status}) on ${ARGN}: ${error}")
    endif()
    set(${out} "${output}" PARENT_SCOPE)
endfunction()

# main.cpp's compile command for swapdemo in this build type, as a list, and
# the directory it runs in.
macro(read_compile_command)
    if(NOT EXISTS "${COMMANDS}")
        swapdemo_lacking("no ${COMMANDS}; configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON")
    endif()
    file(READ "${COMMANDS}" commands)
    string(JSON count LENGTH "${commands}")
    math(EXPR last "${count} - 1")
    # A generator for several build types compiles each into a directory of
    # its own.
    set(command "")
    set(object_dir "CMakeFiles/swapdemo\\.dir/")
    if(commands MATCHES "${object_dir}${CONFIG}/")
        string(APPEND object_dir "${CONFIG}/")
    endif()
    foreach(i RANGE ${last})
        string(JSON entry_command GET "${commands}" ${i} command)
        string(JSON entry_file GET "${commands}" ${i} file)
        if(entry_file MATCHES "/main\\.cpp$" AND entry_command MATCHES " -o [^ ]*${object_dir}")
            separate_arguments(command UNIX_COMMAND "${entry_command}")
            string(JSON directory GET "${commands}" ${i} directory)
        endif()
    endforeach()
    if(NOT command)
        message(FATAL_ERROR "${COMMANDS} holds no compile of main.cpp for swapdemo in ${CONFIG}")
    endif()
endmacro()

# The machine that <header>, readelf's of an ELF program, names: x86,
# AArch64 or another.
function(read_machine out header)
    string(REGEX MATCH "Machine: +([^\n]+)" machine "${header}")
    string(REGEX REPLACE ".*(X86-64|80386).*" "x86" machine "${CMAKE_MATCH_1}")
    set(${out} "${machine}" PARENT_SCOPE)
endfunction()

message("checked against ${against}")

if(CHECK STREQUAL "record")
    if(NOT known)
        swapdemo_lacking("no answer is known for ${known_TOOLCHAIN}; \
tests/cmake/known-answers.cmake lists the toolchains known")
    endif()
    foreach(variable IN ITEMS mismatches used n/a missing)
        set(${variable} "")
    endforeach()
    set(rows ${known})
    set(left ${recorded})
    while(rows OR left)
        foreach(variable IN ITEMS options status recorded_options recorded_status)
            set(${variable} "")
        endforeach()
        list(POP_FRONT rows options status)
        list(POP_FRONT left recorded_options recorded_status)
        swapdemo_plain_status(plain "${status}")
        if(NOT options STREQUAL recorded_options OR NOT plain STREQUAL recorded_status)
            string(APPEND mismatches "\n  known '${options}' ${plain} (${status}), recorded "
                "'${recorded_options}' ${recorded_status}")
        endif()
        swapdemo_name_of_row(name "${options}")
        list(APPEND ${recorded_status} "${name}")
    endwhile()
    if(mismatches)
        message(FATAL_ERROR "${RECORD} differs from ${against}:${mismatches}")
    endif()
    list(LENGTH used used)
    message(" ${RECORD}: ${used} rows used, as known")
    foreach(status IN ITEMS n/a missing)
        list(JOIN ${status} ", " rows)
        message(" ${status}, as known: ${rows}")
    endforeach()

elseif(CHECK STREQUAL "lines")
    # The words of a line as the compiler and linker take them, each as
    # "<what it sets>|<value>", so that the last word that sets a thing is
    # what holds: -fno-X sets what -fX sets, -U what -D does, -Wl,-z,lazy
    # what -Wl,-z,now does, --no-X what --X does, and each prefix map adds
    # one of its own.
    function(meanings out)
        set(words "")
        foreach(word IN LISTS ARGN)
            if(word MATCHES "^-Wl,(.*)")
                string(REPLACE "," ";" parts "${CMAKE_MATCH_1}")
                list(APPEND words ${parts})
            else()
                list(APPEND words "${word}")
            endif()
        endforeach()
        set(meanings "")
        set(after_z NO)
        foreach(word IN LISTS words)
            if(word STREQUAL "-z")
                set(after_z YES)
                continue()
            elseif(after_z)
                set(after_z NO)
                string(REGEX REPLACE "^lazy$" "nonow" word "${word}")
                set(meaning "-z ${word}|")
                if(word MATCHES "^no(.+)")
                    set(meaning "-z ${CMAKE_MATCH_1}|no")
                endif()
            elseif(word MATCHES "^-[DU]([^=]+)")
                set(meaning "macro ${CMAKE_MATCH_1}|${word}")
            elseif(word MATCHES "^-f(no-)?(stack-protector|pie$|pic$)")
                string(TOLOWER "-f${CMAKE_MATCH_2}|${word}" meaning)
            elseif(word MATCHES "^-(no-|static-)?pie$")
                set(meaning "-pie|${word}")
            elseif(word MATCHES "^-W(no-)?error=(.+)$")
                set(meaning "-Werror=${CMAKE_MATCH_2}|${CMAKE_MATCH_1}")
            elseif(word MATCHES "prefix-map=")
                set(meaning "${word}|")
            elseif(word MATCHES "^(-[fmW]|--)(no-|disable-)?([^=]+)(=(.*))?$")
                set(value "${CMAKE_MATCH_5}")
                if(CMAKE_MATCH_2)
                    set(value no)
                endif()
                set(meaning "${CMAKE_MATCH_1}${CMAKE_MATCH_3}|${value}")
            else()
                set(meaning "${word}|")
            endif()
            list(APPEND meanings "${meaning}")
        endforeach()
        set(${out} "${meanings}" PARENT_SCOPE)
    endfunction()

    # Sets <out>_SET to what the meanings given set, each to the last value
    # that they give it, and <out> to those of them that hold on <line>, a
    # list of meanings: where the line's own last word on it says the same.
    function(in_force out line)
        set(meant ${ARGN})
        list(REVERSE meant)
        set(holding "")
        set(finals "")
        set(seen "")
        foreach(meaning IN LISTS meant)
            string(REGEX REPLACE "\\|.*" "" what "${meaning}")
            if(what IN_LIST seen)
                continue()
            endif()
            list(APPEND seen "${what}")
            list(APPEND finals "${meaning}")
            set(last "")
            foreach(word IN LISTS line)
                string(REGEX REPLACE "\\|.*" "" word_what "${word}")
                if(word_what STREQUAL what)
                    set(last "${word}")
                endif()
            endforeach()
            if(last STREQUAL meaning)
                list(APPEND holding "${meaning}")
            endif()
        endforeach()
        set(${out} "${holding}" PARENT_SCOPE)
        set(${out}_SET "${finals}" PARENT_SCOPE)
    endfunction()

    # Sets <out> to the indices of the JSON array that <keys> name in <json>,
    # none where there is no such array.
    function(indices out json)
        string(JSON count ERROR_VARIABLE missing LENGTH "${json}" ${ARGN})
        set(indices "")
        if(NOT missing AND count GREATER 0)
            math(EXPR last "${count} - 1")
            foreach(i RANGE ${last})
                list(APPEND indices ${i})
            endforeach()
        endif()
        set(${out} ${indices} PARENT_SCOPE)
    endfunction()

    # The file API's answer for this build type, asked for where configure
    # has not yet answered it.
    set(reply "${TOP}/.cmake/api/v1/reply")
    file(GLOB indexes "${reply}/index-*.json")
    if(NOT indexes)
        run(configured "${CMAKE_COMMAND}" "${TOP}")
        file(GLOB indexes "${reply}/index-*.json")
    endif()
    list(SORT indexes)
    list(POP_BACK indexes index)
    file(READ "${index}" index)
    string(JSON codemodel GET "${index}" reply client-swapdemo codemodel-v2 jsonFile)
    file(READ "${reply}/${codemodel}" codemodel)
    indices(configurations "${codemodel}" configurations)
    foreach(i IN LISTS configurations)
        string(JSON name GET "${codemodel}" configurations ${i} name)
        if(name STREQUAL CONFIG OR (name STREQUAL "" AND CONFIG STREQUAL "None"))
            string(JSON targets GET "${codemodel}" configurations ${i} targets)
        endif()
    endforeach()

    # What the user's own words set; and each row's words, with the build's
    # paths, as meanings for the compile and the link line, and the programs
    # that it is for: a static row's, swapdemo alone, and the dynamic PIE's,
    # every program but a swapdemo that is a static PIE.
    separate_arguments(user_words UNIX_COMMAND
        "${flags} ${LINK_FLAGS} ${LINK_FLAGS_${upper}}")
    meanings(user ${user_words})
    used(static_pie -static-pie)
    set(row_count 0)
    set(rows ${expected})
    while(rows)
        math(EXPR row_count "${row_count} + 1")
        set(i ${row_count})
        list(POP_FRONT rows options_${i} status_${i})
        string(REPLACE "|" ";" sides "${options_${i}}|")
        list(POP_FRONT sides compile link)
        foreach(kind IN ITEMS compile link)
            separate_arguments(words UNIX_COMMAND "${${kind}}")
            list(TRANSFORM words REPLACE "<source>" "${SOURCE_DIR}")
            list(TRANSFORM words REPLACE "<build>" "${BINARY_DIR}")
            meanings(${kind}_${i} ${words})
        endforeach()
        set(swapdemo_only_${i} NO)
        foreach(static_row IN LISTS swapdemo_static_rows)
            string(FIND " ${options_${i}} " " ${static_row} " at)
            if(at GREATER_EQUAL 0)
                set(swapdemo_only_${i} YES)
            endif()
        endforeach()
        set(not_swapdemo_${i} NO)
        if(options_${i} STREQUAL "-fPIE | -fPIE -pie" AND static_pie)
            set(not_swapdemo_${i} YES)
        endif()
    endwhile()

    # Adds to <failures> where the <kind> line (compile or link) of <program>,
    # the words given, lacks a row used for it or holds another row.
    function(judge program kind)
        meanings(line ${ARGN})
        list(JOIN ARGN " " shown)
        set(wanted "")
        set(unwanted "")
        set(found "")
        foreach(i RANGE 1 ${row_count})
            set(for_it YES)
            if(program STREQUAL "swapdemo" AND not_swapdemo_${i})
                set(for_it NO)
            elseif(NOT program STREQUAL "swapdemo" AND swapdemo_only_${i})
                set(for_it NO)
            endif()
            in_force(holding "${line}" ${${kind}_${i}})
            if(status_${i} STREQUAL "used" AND for_it)
                list(APPEND wanted ${holding_SET})
                foreach(meaning IN LISTS holding_SET)
                    if(NOT meaning IN_LIST holding)
                        string(APPEND found "\n  ${program}'s ${kind} line: '${options_${i}}' "
                            "is used, but its ${meaning} does not hold there: ${shown}")
                    endif()
                endforeach()
            else()
                list(APPEND unwanted ${holding})
            endif()
        endforeach()
        foreach(meaning IN LISTS unwanted)
            if(NOT meaning IN_LIST wanted AND NOT meaning IN_LIST user)
                string(APPEND found "\n  ${program}'s ${kind} line: ${meaning} holds, though no "
                    "row used for it sets it: ${shown}")
            endif()
        endforeach()
        set(failures "${failures}${found}" PARENT_SCOPE)
    endfunction()

    # Each compile group's line, defines first, as the generators write them,
    # and the link line, of every program.
    set(failures "")
    set(programs "")
    indices(all_targets "${targets}")
    foreach(t IN LISTS all_targets)
        string(JSON file GET "${targets}" ${t} jsonFile)
        file(READ "${reply}/${file}" target)
        string(JSON program GET "${target}" name)
        string(JSON type GET "${target}" type)
        if(NOT type MATCHES "^(EXECUTABLE|OBJECT_LIBRARY)$")
            continue()
        endif()
        list(APPEND programs ${program})
        indices(groups "${target}" compileGroups)
        foreach(g IN LISTS groups)
            set(words "")
            indices(defines "${target}" compileGroups ${g} defines)
            foreach(k IN LISTS defines)
                string(JSON define GET "${target}" compileGroups ${g} defines ${k} define)
                list(APPEND words "-D${define}")
            endforeach()
            indices(fragments "${target}" compileGroups ${g} compileCommandFragments)
            foreach(k IN LISTS fragments)
                string(JSON fragment GET "${target}" compileGroups ${g} compileCommandFragments
                    ${k} fragment)
                separate_arguments(fragment UNIX_COMMAND "${fragment}")
                list(APPEND words ${fragment})
            endforeach()
            judge(${program} compile ${words})
        endforeach()
        set(words "")
        indices(fragments "${target}" link commandFragments)
        foreach(k IN LISTS fragments)
            string(JSON fragment GET "${target}" link commandFragments ${k} fragment)
            separate_arguments(fragment UNIX_COMMAND "${fragment}")
            list(APPEND words ${fragment})
        endforeach()
        if(fragments)
            judge(${program} link ${words})
        endif()
    endforeach()
    if(NOT "swapdemo" IN_LIST programs)
        string(APPEND failures "\n  the file API names no swapdemo among ${programs}")
    endif()
    if(failures)
        message(FATAL_ERROR "against ${against}:${failures}")
    endif()
    list(JOIN programs ", " programs)
    message(" the rows used, and none other, hold on the lines of ${programs}")

elseif(CHECK STREQUAL "elf")
    require(READELF readelf "tells what an ELF program is")
    run(headers "${READELF}" -hlW "${PROGRAM}")
    run(dynamic "${READELF}" -dW "${PROGRAM}")
    run(symbols "${READELF}" -sW "${PROGRAM}")
    read_machine(machine "${headers}")
    message(" Machine: ${machine}")
    # Of the target's word size, which a program for i386, run natively, shows.
    expect("${BITS}-bit ELF" "" "${headers}" "Class: +ELF${BITS}")
    used(static_pie -static-pie)
    used(dynamic_pie "-fPIE -pie")
    # Only a PIE has relative relocations to pack.
    if(static_pie OR dynamic_pie)
        expect("Position Independent Executable" "" "${headers}" "Type: +DYN")
        expect("Packed relocations" -Wl,-z,pack-relative-relocs "${dynamic}" "\\(RELR\\)")
    endif()
    # A static PIE asks for no dynamic loader, and any other program for one.
    set(loader "asks for one")
    if(NOT headers MATCHES "INTERP")
        set(loader "static")
    endif()
    expect("Static, with no dynamic loader" -static-pie "${loader}" "^static$")
    expect("Read-only relocations" -Wl,-z,relro "${headers}" "GNU_RELRO" ONE_WAY)
    expect("Immediate binding" -Wl,-z,now "${dynamic}" "BIND_NOW|Flags: NOW")
    expect("Non-executable stack" -Wl,-z,noexecstack "${headers}" "GNU_STACK[^\n]* RW  " ONE_WAY)
    # A static program has the C library's own canary checks, whatever its
    # own code has, so only main.cpp's object tells there.
    if(NOT static_pie)
        expect("Stack protected" -fstack-protector-strong "${symbols}" "UND __stack_chk_fail")
    endif()

elseif(CHECK STREQUAL "pe")
    require(OBJDUMP objdump "tells what a PE program is")
    run(headers "${OBJDUMP}" -p "${PROGRAM}")
    run(symbols "${OBJDUMP}" -t "${PROGRAM}")
    expect("64-bit PE" "" "${headers}" "file format pei-(x86-64|aarch64)")
    # The linker sets these by default, so only their presence tells.
    foreach(characteristic IN ITEMS DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT)
        expect("${characteristic}" -Wl,--dynamicbase "${headers}"
            "\n[\t ]+${characteristic}\n" ONE_WAY)
    endforeach()
    expect("Stack protected" -fstack-protector-strong "${symbols}" " __stack_chk_fail\n" ONE_WAY)
    # Windows' own DLLs only, where it is linked statically.
    string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${headers}")
    list(FILTER dlls EXCLUDE REGEX ": (ADVAPI32|KERNEL32|msvcrt)\\.dll$")
    expect("Only Windows' own DLLs" -static "${dlls}" "^$" ONE_WAY)

elseif(CHECK STREQUAL "code")
    # Symbols as readelf lists an ELF object's, or objdump a PE one's.
    set(symbol_reader "${READELF}" -sW)
    if(FORMAT STREQUAL "PE")
        require(OBJDUMP objdump "reads a PE object's symbols")
        set(symbol_reader "${OBJDUMP}" -t)
    else()
        require(READELF readelf "reads an object's symbols and notes")
    endif()
    read_compile_command()
    # The object that the command writes, and the command without its
    # output, dependency file and source, for a file of its own.
    list(FIND command "-o" at)
    math(EXPR at "${at} + 1")
    list(GET command ${at} object)
    cmake_path(ABSOLUTE_PATH object BASE_DIRECTORY "${directory}")
    list(FILTER command EXCLUDE REGEX "^(-o|-c|-MD|-MT|-MF)$|main\\.cpp(\\.o(bj)?(\\.d)?)?$")
    run(object_symbols ${symbol_reader} "${object}")
    expect("Stack protected" -fstack-protector-strong "${object_symbols}" "__stack_chk_fail")
    if(FORMAT STREQUAL "ELF")
        run(notes "${READELF}" -nW "${object}")
        run(program_header "${READELF}" -hW "${PROGRAM}")
        read_machine(machine "${program_header}")
        message(" Machine: ${machine}")
        if(machine STREQUAL "x86")
            expect("Marked for CET" -fcf-protection=full "${notes}" "x86 feature: IBT, SHSTK")
        elseif(machine STREQUAL "AArch64")
            expect("Marked for BTI and PAC" -mbranch-protection=standard "${notes}"
                "AArch64 feature: BTI, PAC")
        endif()
    endif()
    # swapdemo makes no call that fortification can check, so two copies
    # stand in: into a buffer whose size the compiler knows, which every
    # level checks, and into one whose size is known only at run time, which
    # only level 3 checks. The level is the row's, or else the user's own.
    set(level 0)
    string(REGEX MATCHALL "-[DU] *_FORTIFY_SOURCE(=[0-9])?" defines "${flags}")
    list(POP_BACK defines define)
    if(define MATCHES "=([0-9])$")
        set(level ${CMAKE_MATCH_1})
    endif()
    foreach(row_level IN ITEMS 2 3)
        used(fortified -D_FORTIFY_SOURCE=${row_level})
        if(fortified)
            set(level ${row_level})
        endif()
    endforeach()
    message(" Fortify level: ${level}")
    set(probe "${BINARY_DIR}/fortified")
    set(buffers "of known size" "line[8]"
        "sized at run time"
        "*line = static_cast<char*>(std::malloc(static_cast<std::size_t>(argc)))")
    while(buffers)
        list(POP_FRONT buffers sized buffer)
        file(WRITE "${probe}.cpp" "#include <cstdlib>\n#include <cstring>\n"
            "int main(int argc, char** argv)\n{\n    char ${buffer};\n"
            "    std::memcpy(line, argv[0], std::strlen(argv[0]));\n"
            "    return line[0] == argc ? 1 : 0;\n}\n")
        execute_process(COMMAND ${command} -c "${probe}.cpp" -o "${probe}.o"
            WORKING_DIRECTORY "${directory}" RESULT_VARIABLE status ERROR_VARIABLE error)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "main.cpp's compile command does not compile a call to "
                "memcpy: ${error}")
        endif()
        run(symbols ${symbol_reader} "${probe}.o")
        file(REMOVE "${probe}.cpp" "${probe}.o")
        set(checked NO)
        if(symbols MATCHES "[ \t]__memcpy_chk\n")
            set(checked YES)
        endif()
        set(should NO)
        if(level GREATER_EQUAL 3 OR (level GREATER_EQUAL 1 AND sized STREQUAL "of known size"))
            set(should YES)
        endif()
        if(NOT checked STREQUAL should)
            message(FATAL_ERROR "at fortify level ${level}, a copy into a buffer ${sized} "
                "is checked: ${checked}; it should be: ${should}")
        endif()
        string(TOLOWER "${checked}" checked)
        message(" Copy into a buffer ${sized} checked: ${checked}")
    endwhile()

else()
    message(FATAL_ERROR "no check '${CHECK}'")
endif()
