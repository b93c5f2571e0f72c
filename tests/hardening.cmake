# Holds the swapdemo just built, and configure's record of it, to what its
# toolchain is known to give (known-answers.cmake), as CTest's hardening
# tests run it:
#
#   cmake -D CHECK=<check> -D RECORD=<build-options.md> -D CONFIG=<build type>
#         [-D <variable>=<value>...] -P hardening.cmake
#
# The toolchain is told by COMPILER, VERSION, PROCESSOR, FORMAT, the user's
# CXX_FLAGS and LINK_FLAGS (and each build type's, CXX_FLAGS_<TYPE> and
# LINK_FLAGS_<TYPE>), and STATIC, HARDEN and SANITIZE as asked. CHECK is one
# of
#   record        every row of RECORD has the status known for this build
#                 type, and reaches swapdemo where it should;
#   compile-line  the options of the rows known to be used are on main.cpp's
#                 compile line, in COMMANDS (compile_commands.json), those of
#                 rows left out are not, unless the user's own flags bring
#                 them, and no option of the table has two values there;
#   elf, pe       PROGRAM, as READELF or OBJDUMP sees it, has what the rows
#                 known to be used give, and lacks what a row left out would
#                 have given where the toolchain gives none of it by itself;
#   code          likewise main.cpp's object (the stack protector, and CET on
#                 x86 or BTI and PAC on AArch64, as the program's machine
#                 tells), and code compiled with main.cpp's own command is
#                 fortified at the level known.
# Where no answer is known for the toolchain, record skips, naming it, and
# the other checks hold the program to RECORD instead. Each check prints
# what it checked, a line each; one that lacks its tool prints "skipped: "
# and why, which CTest reads as a skip.
cmake_minimum_required(VERSION 3.22)
include(${CMAKE_CURRENT_LIST_DIR}/known-answers.cmake)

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
    STATIC ${STATIC} HARDEN ${HARDEN} SANITIZE ${SANITIZE})

# The record's rows, as "<compile> | <link>" and the status in this build
# type, and the programs that each reached.
file(STRINGS "${RECORD}" lines ENCODING UTF-8 REGEX "^\\| ")
list(POP_FRONT lines header)
string(REGEX REPLACE " *\\| *" ";" header "${header}")
list(FIND header "${CONFIG}" column)
list(FIND header "reached" reached_column)
# The build types' columns stand between "for" and "reached".
list(FIND header "for" for_column)
math(EXPR build_types "${reached_column} - ${for_column} - 1")
set(one_build_type NO)
if(build_types EQUAL 1)
    set(one_build_type YES)
endif()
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
        list(GET cells ${reached_column} reached)
        string(STRIP "${compile} | ${link}" options)
        list(APPEND recorded "${options}" ${status})
        string(MAKE_C_IDENTIFIER "${options}" id)
        set(reached_${id} "${reached}")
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
        message("skipped: ${name}, which ${does}, is not installed")
        return()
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
        message("skipped: no ${COMMANDS}; configure with -DCMAKE_EXPORT_COMPILE_COMMANDS=ON")
        return()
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
            set(command_line "${entry_command}")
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
        message("skipped: no answer is known for ${known_TOOLCHAIN}; "
            "tests/known-answers.cmake lists the toolchains known")
        return()
    endif()
    set(mismatches "")
    used(static_pie -static-pie)
    set(rows ${known})
    set(left ${recorded})
    while(rows OR left)
        foreach(variable IN ITEMS options status recorded_options recorded_status)
            set(${variable} "")
        endforeach()
        list(POP_FRONT rows options status)
        list(POP_FRONT left recorded_options recorded_status)
        if(NOT options STREQUAL recorded_options OR NOT status STREQUAL recorded_status)
            string(APPEND mismatches "\n  known '${options}' ${status}, recorded "
                "'${recorded_options}' ${recorded_status}")
            continue()
        endif()
        # Every row used reaches swapdemo, but the dynamic PIE's where a
        # static PIE is used, which only the test programs take.
        string(MAKE_C_IDENTIFIER "${options}" id)
        set(reaches_swapdemo NO)
        if(reached_${id} MATCHES "(^|, )swapdemo(,|$)")
            set(reaches_swapdemo YES)
        endif()
        set(should ${status})
        if(options STREQUAL "-fPIE | -fPIE -pie" AND static_pie)
            set(should "not used for swapdemo")
        endif()
        # The programs that a row reached are those of every build type that
        # uses it, so only a record of one build type tells both ways.
        if(should STREQUAL "used" AND NOT reaches_swapdemo)
            string(APPEND mismatches "\n  '${options}' is used, but not for swapdemo")
        elseif(reaches_swapdemo AND NOT should STREQUAL "used" AND one_build_type)
            string(APPEND mismatches "\n  '${options}' reached swapdemo, though ${should}")
        endif()
        message(" ${options}: ${status}, reaching ${reached_${id}}")
    endwhile()
    if(mismatches)
        message(FATAL_ERROR "${RECORD} differs from ${against}:${mismatches}")
    endif()

elseif(CHECK STREQUAL "compile-line")
    read_compile_command()
    # The options of the rows used, and of those left out; and for each
    # option with a value, the values that each row gives it.
    set(used_options "")
    set(unused_options "")
    set(keys "")
    set(n 0)
    set(rows ${expected})
    while(rows)
        list(POP_FRONT rows options status)
        math(EXPR n "${n} + 1")
        string(REGEX REPLACE " *\\|.*" "" options "${options}")
        separate_arguments(options UNIX_COMMAND "${options}")
        list(TRANSFORM options REPLACE "<source>" "${SOURCE_DIR}")
        list(TRANSFORM options REPLACE "<build>" "${BINARY_DIR}")
        if(status STREQUAL "used")
            list(APPEND used_options ${options})
        else()
            list(APPEND unused_options ${options})
        endif()
        foreach(option IN LISTS options)
            if(option MATCHES "^([^=]+)=")
                string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" key)
                list(APPEND keys ${key})
                list(APPEND rows_of_${key} ${n})
                list(APPEND values_of_${key}_${n} "${option}")
            endif()
        endforeach()
    endwhile()
    set(shown ${used_options})
    list(REMOVE_DUPLICATES shown)
    foreach(option IN LISTS shown ITEMS -std=c++17)
        if(NOT option IN_LIST command)
            message(FATAL_ERROR "${option} is used, but not on main.cpp's compile line: "
                "${command_line}")
        endif()
        message(" ${option}: on the compile line")
    endforeach()
    foreach(option IN LISTS unused_options)
        if(option IN_LIST command AND NOT option IN_LIST used_options
                AND NOT option IN_LIST flag_words AND NOT option MATCHES "^-U")
            message(FATAL_ERROR "${option} is left out, but on main.cpp's compile line: "
                "${command_line}")
        endif()
    endforeach()
    # Beyond the user's own flags, the line gives an option of the table
    # only values that one row gives it: two rows' values of one option, two
    # levels of _FORTIFY_SOURCE say, mean that two rows contend.
    set(beyond ${command})
    foreach(word IN LISTS flag_words)
        list(FIND beyond "${word}" at)
        if(at GREATER_EQUAL 0)
            list(REMOVE_AT beyond ${at})
        endif()
    endforeach()
    list(REMOVE_DUPLICATES keys)
    foreach(key IN LISTS keys)
        set(given "")
        foreach(word IN LISTS beyond)
            if(word MATCHES "^([^=]+)=")
                string(MAKE_C_IDENTIFIER "${CMAKE_MATCH_1}" word_key)
                if(word_key STREQUAL key)
                    list(APPEND given "${word}")
                endif()
            endif()
        endforeach()
        set(one_row NO)
        foreach(n IN LISTS rows_of_${key})
            set(from_it ${given})
            list(REMOVE_ITEM from_it ${values_of_${key}_${n}})
            if(NOT from_it)
                set(one_row YES)
            endif()
        endforeach()
        if(given AND NOT one_row)
            message(FATAL_ERROR "main.cpp's compile line gives the values ${given}, which no "
                "one row gives: ${command_line}")
        endif()
    endforeach()
    message(" no option of the table has two values")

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
    if(static_pie OR dynamic_pie)
        expect("Position Independent Executable" "" "${headers}" "Type: +DYN")
    endif()
    # A static PIE asks for no dynamic loader, and any other program for one.
    set(loader "asks for one")
    if(NOT headers MATCHES "INTERP")
        set(loader "static")
    endif()
    expect("Static, with no dynamic loader" -static-pie "${loader}" "^static$")
    expect("Read-only relocations" -Wl,-z,relro "${headers}" "GNU_RELRO" ONE_WAY)
    expect("Immediate binding" -Wl,-z,now "${dynamic}" "BIND_NOW|Flags: NOW")
    expect("Packed relocations" -Wl,-z,pack-relative-relocs "${dynamic}" "\\(RELR\\)")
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
    require(READELF readelf "reads an object's symbols and notes")
    read_compile_command()
    # The object that the command writes, and the command without its
    # output, dependency file and source, for a file of its own.
    list(FIND command "-o" at)
    math(EXPR at "${at} + 1")
    list(GET command ${at} object)
    cmake_path(ABSOLUTE_PATH object BASE_DIRECTORY "${directory}")
    list(FILTER command EXCLUDE REGEX "^(-o|-c|-MD|-MT|-MF)$|main\\.cpp(\\.o(bj)?(\\.d)?)?$")
    run(notes "${READELF}" -nW "${object}")
    run(object_symbols "${READELF}" -sW "${object}")
    run(program_header "${READELF}" -hW "${PROGRAM}")
    read_machine(machine "${program_header}")
    message(" Machine: ${machine}")
    expect("Stack protected" -fstack-protector-strong "${object_symbols}" "__stack_chk_fail")
    if(machine STREQUAL "x86")
        expect("Marked for CET" -fcf-protection=full "${notes}" "x86 feature: IBT, SHSTK")
    elseif(machine STREQUAL "AArch64")
        expect("Marked for BTI and PAC" -mbranch-protection=standard "${notes}"
            "AArch64 feature: BTI, PAC")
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
        "sized at run time" "*line = static_cast<char*>(std::malloc(static_cast<std::size_t>(argc)))")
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
        run(symbols "${READELF}" -sW "${probe}.o")
        file(REMOVE "${probe}.cpp" "${probe}.o")
        set(checked NO)
        if(symbols MATCHES "UND __memcpy_chk")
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
