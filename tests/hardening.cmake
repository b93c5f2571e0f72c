# Holds the swapdemo just built to build-options.md, the record of what
# configure decided it is built with, as CTest's hardening tests run it:
#
#   cmake -D CHECK=<check> -D RECORD=<build-options.md> -D CONFIG=<build type>
#         [-D <variable>=<value>...] -P hardening.cmake
#
# CHECK is one of
#   compile-line  the options used are on main.cpp's compile line, in
#                 COMMANDS (compile_commands.json), and those of rows left
#                 out are not, unless FLAGS, the user's own, bring them;
#   elf           PROGRAM, as READELF sees it, is a BITS-bit PIE, static or
#                 dynamic as decided, with RELRO and BIND_NOW, packed
#                 relocations, a stack that cannot execute and the stack
#                 protector where those rows are used;
#   pe            PROGRAM, as OBJDUMP sees it, is a 64-bit PE program with
#                 ASLR, high-entropy VA and NX and the stack protector where
#                 those rows are used, and imports no DLL but Windows' own
#                 where it is linked statically;
#   code          main.cpp's object has the stack protector and is marked for
#                 control-flow protection (CET on x86, BTI and PAC on
#                 AArch64) where those rows are used, and code compiled with
#                 main.cpp's own command is fortified where that row is;
#   left-out      the rows left out for this toolchain (too old, clashing,
#                 refused) are exactly EXPECTED, by the names the notices use.
# A check that lacks its tool prints "skipped: " and why, which CTest reads
# as a skip.
cmake_minimum_required(VERSION 3.22)

if(NOT CONFIG)
    set(CONFIG None)
endif()
file(STRINGS "${RECORD}" lines ENCODING UTF-8 REGEX "^\\| ")
list(POP_FRONT lines header)
string(REGEX REPLACE "^\\||\\|$" "" header "${header}")
string(REPLACE "|" ";" header "${header}")
list(TRANSFORM header STRIP)
list(FIND header "${CONFIG}" column)
if(column LESS 0)
    message(FATAL_ERROR "${RECORD} has no column for the build type '${CONFIG}': ${header}")
endif()

# The rows' options by what became of them in this build type: used_compile
# and used_link; unused, the options of rows left out; left_out, the names
# of rows that the toolchain could not have; and used_names. A row is named
# as configure's notices name it.
set(used_compile "")
set(used_link "")
set(used_names "")
set(unused "")
set(left_out "")
foreach(line IN LISTS lines)
    if(NOT line MATCHES "^\\| (`|\\|)")
        continue()
    endif()
    string(REGEX REPLACE "^\\||\\|$|`" "" line "${line}")
    string(REPLACE "|" ";" cells "${line}")
    list(TRANSFORM cells STRIP)
    list(GET cells 0 name)
    list(GET cells 1 compile)
    list(GET cells 2 link)
    list(GET cells ${column} became)
    separate_arguments(compile UNIX_COMMAND "${compile}")
    list(TRANSFORM compile REPLACE "<source>" "${SOURCE_DIR}")
    list(TRANSFORM compile REPLACE "<build>" "${BINARY_DIR}")
    separate_arguments(link UNIX_COMMAND "${link}")
    if(became STREQUAL "used")
        list(APPEND used_compile ${compile})
        list(APPEND used_link ${link})
        list(APPEND used_names "${name}")
    else()
        list(APPEND unused ${compile} ${link})
    endif()
    if(became MATCHES "^left out: (the compiler is too old|clashes|the toolchain refused)")
        list(APPEND left_out "${name}")
    endif()
endforeach()

# Fails where the row named <row> is used (or <row> is empty) and what the
# variable <output> holds does not match <pattern>, saying that the program
# <does not>.
function(expect row output pattern does_not)
    set(built_with "")
    if(row)
        set(built_with ", though built with ${row}")
    endif()
    if((row STREQUAL "" OR row IN_LIST used_names) AND NOT "${${output}}" MATCHES "${pattern}")
        message(FATAL_ERROR "${PROGRAM} ${does_not}${built_with}: ${${output}}")
    endif()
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

if(CHECK STREQUAL "compile-line")
    read_compile_command()
    separate_arguments(flags UNIX_COMMAND "${FLAGS}")
    foreach(option IN LISTS used_compile ITEMS -std=c++17)
        if(NOT option IN_LIST command)
            message(FATAL_ERROR "${option} is used, but not on main.cpp's compile line: "
                "${command_line}")
        endif()
    endforeach()
    foreach(option IN LISTS unused)
        if(option IN_LIST command AND NOT option IN_LIST used_compile
                AND NOT option IN_LIST flags AND NOT option MATCHES "^-U")
            message(FATAL_ERROR "${option} is left out, but on main.cpp's compile line: "
                "${command_line}")
        endif()
    endforeach()

elseif(CHECK STREQUAL "elf")
    require(READELF readelf "tells what an ELF program is")
    run(headers "${READELF}" -hlW "${PROGRAM}")
    run(dynamic "${READELF}" -dW "${PROGRAM}")
    run(symbols "${READELF}" -sW "${PROGRAM}")
    # Of the target's word size, which a program for i386, run natively, shows.
    expect("" headers "Class: +ELF${BITS}" "is not a ${BITS}-bit program")
    expect("-fPIE -pie" headers "Type: +DYN" "is not a position-independent executable")
    expect("-static-pie" headers "Type: +DYN" "is not a position-independent executable")
    expect("-Wl,-z,relro -Wl,-z,now" headers "GNU_RELRO" "has no read-only relocations")
    expect("-Wl,-z,relro -Wl,-z,now" dynamic "BIND_NOW|Flags: NOW" "is not bound at start-up")
    expect("-Wl,-z,pack-relative-relocs" dynamic "\\(RELR\\)" "has no packed relocations")
    expect("-Wl,-z,noexecstack" headers "GNU_STACK[^\n]* RW  " "has a stack that can execute")
    expect("-fstack-protector-strong" symbols " __stack_chk_fail" "has no stack protector")
    # Static as decided: a static PIE asks for no dynamic loader, and any
    # other program for one.
    if("-static-pie" IN_LIST used_names AND headers MATCHES "INTERP")
        message(FATAL_ERROR "${PROGRAM} is linked with -static-pie, but asks for a dynamic loader")
    elseif(NOT "-static-pie" IN_LIST used_names AND NOT headers MATCHES "INTERP")
        message(FATAL_ERROR "${PROGRAM} is linked dynamically, but asks for no dynamic loader")
    endif()

elseif(CHECK STREQUAL "pe")
    require(OBJDUMP objdump "tells what a PE program is")
    run(headers "${OBJDUMP}" -p "${PROGRAM}")
    run(symbols "${OBJDUMP}" -t "${PROGRAM}")
    expect("" headers "file format pei-x86-64" "is not a 64-bit PE program")
    foreach(characteristic IN ITEMS DYNAMIC_BASE HIGH_ENTROPY_VA NX_COMPAT)
        expect("-Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat" headers
            "\n[\t ]+${characteristic}\n" "lacks ${characteristic} in its DllCharacteristics")
    endforeach()
    expect("-fstack-protector-strong" symbols " __stack_chk_fail\n" "has no stack protector")
    # Windows' own DLLs only, where it is linked statically.
    string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${headers}")
    foreach(dll IN LISTS dlls)
        if("-static" IN_LIST used_names AND NOT dll MATCHES ": (ADVAPI32|KERNEL32|msvcrt)\\.dll$")
            message(FATAL_ERROR "${PROGRAM} is linked statically, but imports a DLL that "
                "Windows lacks: ${dll}")
        endif()
    endforeach()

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
    set(PROGRAM "${object}")
    # A static program has the C library's own canary checks, whatever its
    # own code has, so the object tells.
    expect("-fstack-protector-strong" object_symbols "__stack_chk_fail" "has no stack protector")
    expect("-fcf-protection=full" notes "x86 feature: IBT, SHSTK" "is not marked for CET")
    expect("-mbranch-protection=standard" notes "AArch64 feature: BTI, PAC"
        "is not marked for BTI and PAC")
    # swapdemo makes no call that fortification can check, so a memcpy whose
    # length is known only at run time stands in for one.
    if("-D_FORTIFY_SOURCE=3" IN_LIST used_names OR "-D_FORTIFY_SOURCE=2" IN_LIST used_names)
        set(probe "${BINARY_DIR}/fortified")
        file(WRITE "${probe}.cpp" "#include <cstddef>\n#include <cstring>\nchar line[8];\n"
            "int main(int argc, char** argv)\n"
            "{ std::memcpy(line, argv[0], static_cast<std::size_t>(argc)); return line[0]; }\n")
        execute_process(COMMAND ${command} -c "${probe}.cpp" -o "${probe}.o"
            WORKING_DIRECTORY "${directory}" RESULT_VARIABLE status ERROR_VARIABLE error)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "main.cpp's compile command does not compile a call to "
                "memcpy: ${error}")
        endif()
        run(symbols "${READELF}" -sW "${probe}.o")
        file(REMOVE "${probe}.cpp" "${probe}.o")
        if(NOT symbols MATCHES "UND __memcpy_chk")
            message(FATAL_ERROR "main.cpp's compile command does not fortify a call to "
                "memcpy: ${symbols}")
        endif()
    endif()

elseif(CHECK STREQUAL "left-out")
    list(SORT left_out)
    list(SORT EXPECTED)
    if(NOT left_out STREQUAL EXPECTED)
        list(JOIN left_out ", " left_out)
        list(JOIN EXPECTED ", " EXPECTED)
        message(FATAL_ERROR "this toolchain was expected to leave out [${EXPECTED}], and "
            "configure left out "
            "[${left_out}]; ${RECORD} says why")
    endif()

else()
    message(FATAL_ERROR "no check '${CHECK}'")
endif()
