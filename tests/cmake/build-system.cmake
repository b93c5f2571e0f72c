# Builds of swapdemo's own tree that check what its build promises, each in
# WORK/<check>, as CTest's build-system tests run them:
#
#   cmake -D CHECK=<check> -D SOURCE_DIR=<tree> -D WORK=<directory>
#         -D GENERATOR=<generator> -P build-system.cmake
#
# CHECK is one of
#   switch-to-gold  a build switched from ld.bfd to gold asks its link checks
#                   again, builds without a warning and passes its tests, and
#                   configured again with nothing changed asks nothing;
#   no-emulator     a cross build whose emulator is not there stops configure,
#                   which names it, instead of leaving out the static PIE;
#   space           a tree under a directory whose name holds a space builds
#                   and passes its hardening tests;
#   parent          a parent project's check state changes nothing that the
#                   toolchain takes, its empty build type stays empty, and it
#                   gets none of swapdemo's tests;
#   no-tests        BUILD_TESTING=OFF builds no tests and is not ignored;
#   installed       the program tests of this build, TESTS, pass a copy of
#                   its swapdemo installed under a prefix with a space, named
#                   by SWAPDEMO as they run, by its whole path or by one from
#                   where the command was typed;
#   not-there       told of a swapdemo that is not there, their first test
#                   fails, naming it and SWAPDEMO, and no other runs; a path
#                   with a space is named whole, and an empty value as empty;
#   not-swapdemo    told of a program that drops a space, they fail;
#   no-seccomp      the program tests alone, built without libseccomp, pass
#                   the swapdemo of BINARY_DIR, and the name of the one that
#                   skips says why, which is all of it that CTest shows;
#   no-googletest   without GoogleTest swapdemo builds and runs, and the
#                   tests' run fails, its last line but one naming the package;
#   multi-config    with Ninja Multi-Config, CTest says that Debug is not yet
#                   built until it is, and each build type runs its own tests;
#   notices         configure says what stands in for what GCC 11 lacks, as
#                   a status, since no flag of the user's changes it, and in
#                   a notice which of the user's flags a row clashes with,
#                   and why a None build that optimises goes unfortified;
#   german          GCC's messages in German decide nothing: the notices and
#                   the compile commands are those of the C locale;
#   compiler-runs   a fresh configure starts the compiler proper at most three
#                   times more than an empty project does, with each compiler
#                   found of g++-11, g++, clang++ and clang++-16, in C and in
#                   German (strace counts GCC's cc1plus, or a clang driver
#                   started with -c, not -cc1);
#   turned-off      the user's flags that turn rows off win: configure gives no
#                   notice, the record names their words, the hardening tests
#                   pass, and with -fno-PIE and -no-pie swapdemo is no PIE;
#   changelog       debian/changelog's last entry is of VERSION;
#   installs        cmake --install of BINARY_DIR, in build type CONFIG, puts
#                   the program of FORMAT and its manual page, and for WASM
#                   the module, not executable, and the page, and nothing else;
#   tarball         in a git checkout, BINARY_DIR's dist target packs the
#                   files of HEAD, all of them and no others;
#   no-wine         a Windows configure set up as SETUP, with no emulator
#                   there, decides each row as BINARY_DIR's did;
#   not-a-checkout  release/release.cmake in a copy of the tree without .git
#                   says that a release is made from a git checkout;
#   not-amd64       and in a checkout of the tree, on a machine whose dpkg
#                   says arm64, that a release is made on amd64;
#   manual-page     BINARY_DIR/swapdemo.1, the manual page as configured,
#                   renders without a warning, lexgrog reads its NAME line,
#                   it names VERSION, the project's, and it quotes the two
#                   headers to the byte: neither broken, hyphenated nor
#                   stretched, at any width from 50 to 140;
#   reproducible    in each of TYPES, set up as SETUP says, two copies of the
#                   tree at paths of different depths, one built inside its
#                   tree and one outside, build each of FILES to the same
#                   bytes, debug information and build ID included (which
#                   READELF, given for an ELF program, finds in the first of
#                   FILES in the Debug build).
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/lacking.cmake)

set(WORK "${WORK}/${CHECK}")
set(build "${WORK}/build")
file(REMOVE_RECURSE "${WORK}")

# Runs the command, with what it prints in <out>, and fails showing that
# unless it exits with status 0, or with FAILS, unless it does not.
function(run out)
    cmake_parse_arguments(PARSE_ARGV 1 arg "FAILS" "" "")
    execute_process(COMMAND ${arg_UNPARSED_ARGUMENTS} OUTPUT_VARIABLE output
        ERROR_VARIABLE output RESULT_VARIABLE status)
    if(arg_FAILS AND status EQUAL 0)
        message(FATAL_ERROR "passed, and must not: ${arg_UNPARSED_ARGUMENTS}\n${output}")
    elseif(NOT arg_FAILS AND NOT status EQUAL 0)
        message(FATAL_ERROR "failed (${status}): ${arg_UNPARSED_ARGUMENTS}\n${output}")
    endif()
    set(${out} "${output}" PARENT_SCOPE)
endfunction()

# Fails, saying <why> and showing <text>, unless <text> matches <pattern>.
function(must_match text pattern why)
    if(NOT text MATCHES "${pattern}")
        message(FATAL_ERROR "${why}:\n${text}")
    endif()
endfunction()

# Fails, saying <why> and showing what matched, where <text> matches <pattern>.
function(must_not_match text pattern why)
    if(text MATCHES "${pattern}")
        message(FATAL_ERROR "${why}: ${CMAKE_MATCH_0}\n${text}")
    endif()
endfunction()

# Runs the tests of <build>, with CTest's arguments given and the variables
# of ENVIRONMENT: all must pass, and none be skipped but one that ALLOWED, a
# regular expression, finds at the end of its name.
function(run_tests build)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "ALLOWED" "ENVIRONMENT")
    run(log ${CMAKE_COMMAND} -E env ${arg_ENVIRONMENT} ${CMAKE_CTEST_COMMAND} --test-dir ${build}
        --output-on-failure --no-tests=error ${arg_UNPARSED_ARGUMENTS})
    string(REGEX MATCHALL "[^\n]*\\(Skipped\\)" skipped "${log}")
    if(arg_ALLOWED)
        list(FILTER skipped EXCLUDE REGEX "${arg_ALLOWED} \\(Skipped\\)$")
    endif()
    must_not_match("${skipped}" ".+" "a test was skipped")
endfunction()

# Configures <source> in <build> with the arguments given, then builds it, and
# with TEST, runs its tests.
function(build_and_test source build)
    cmake_parse_arguments(PARSE_ARGV 2 arg "TEST" "" "")
    run(log ${CMAKE_COMMAND} -S ${source} -B ${build} -G ${GENERATOR} ${arg_UNPARSED_ARGUMENTS})
    run(log ${CMAKE_COMMAND} --build ${build})
    must_not_match("${log}" "(^|\n|: )[Ww]arning: [^\n]*" "the build printed a warning")
    if(arg_TEST)
        run_tests(${build})
    endif()
endfunction()

# Copies the tree's own files, without the build directories in it, to <to>.
function(copy_tree to)
    file(COPY "${SOURCE_DIR}/" DESTINATION "${to}"
        PATTERN "build" EXCLUDE PATTERN "build-*" EXCLUDE PATTERN ".git" EXCLUDE)
endfunction()

if(CHECK STREQUAL "switch-to-gold")
    build_and_test(${SOURCE_DIR} ${build})
    run(log ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -DCMAKE_EXE_LINKER_FLAGS=-fuse-ld=gold)
    must_match("${log}" "Performing Test swapdemo_Release_links" "with gold, it asked nothing")
    build_and_test(${SOURCE_DIR} ${build} TEST)
    run(log ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build})
    must_not_match("${log}" "Performing Test [^\n]*" "with nothing changed, it asked again")
elseif(CHECK STREQUAL "no-emulator")
    cmake_host_system_information(RESULT processor QUERY OS_PLATFORM)
    run(log FAILS ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR}
        -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=${processor}
        -DCMAKE_CROSSCOMPILING_EMULATOR=/nonexistent/qemu)
    must_match("${log}" "the emulator /nonexistent/qemu[ \n]" "configure did not name the emulator")
elseif(CHECK STREQUAL "space")
    set(tree "${WORK}/with space/swapdemo")
    copy_tree("${tree}")
    build_and_test("${tree}" "${tree}/build")
    run_tests("${tree}/build" -L hardening)
elseif(CHECK STREQUAL "turned-off")
    run(log ${CMAKE_COMMAND} -E env "CXXFLAGS=-fno-stack-protector -fcf-protection=none -fno-PIE"
        "LDFLAGS=-Wl,-z,lazy -no-pie" ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR})
    must_not_match("${log}" "\nswapdemo: [^\n]*" "configure gave a notice")
    file(READ ${build}/build-options.md record)
    foreach(row IN ITEMS "-fstack-protector-strong` [^\n]*n/a \\| [^\n]*-fno-stack-protector"
            "-fcf-protection=full` [^\n]*n/a \\| [^\n]*-fcf-protection=none"
            "-Wl,-z,relro -Wl,-z,now` [^\n]*n/a \\| [^\n]*-Wl,-z,lazy"
            "-static-pie` [^\n]*n/a \\| [^\n]*-no-pie")
        must_match("${record}" "`${row}\\)" "the record does not give the row as turned off")
    endforeach()
    # The hardening tests read swapdemo and its lines alone.
    run(log ${CMAKE_COMMAND} --build ${build} --target swapdemo)
    run_tests(${build} -L hardening)
    run(headers ${READELF} -hW ${build}/swapdemo)
    must_match("${headers}" "Type: +EXEC" "with -fno-PIE and -no-pie, swapdemo is a PIE")
elseif(CHECK STREQUAL "installs")
    # The user's own install keeps its manifest, which the README's uninstall reads.
    set(manifest ${BINARY_DIR}/install_manifest.txt)
    file(MAKE_DIRECTORY ${WORK})
    if(EXISTS ${manifest})
        file(RENAME ${manifest} ${WORK}/manifest)
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK}/staged
        ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix /usr --config ${CONFIG}
        OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE status)
    file(REMOVE ${manifest})
    if(EXISTS ${WORK}/manifest)
        file(RENAME ${WORK}/manifest ${manifest})
    endif()
    must_match("${status}" "^0$" "cmake --install failed:\n${log}")
    file(GLOB_RECURSE installed LIST_DIRECTORIES false RELATIVE ${WORK}/staged ${WORK}/staged/*)
    set(expected /usr/bin/swapdemo /usr/share/man/man1/swapdemo.1)
    if(FORMAT STREQUAL "PE")
        set(expected /usr/bin/swapdemo.exe /usr/share/man/man1/swapdemo.1)
    elseif(FORMAT STREQUAL "WASM")
        list(APPEND expected /usr/share/swapdemo/swapdemo.html /usr/share/swapdemo/swapdemo.wasm)
    endif()
    list(TRANSFORM installed PREPEND /)
    list(SORT installed)
    list(SORT expected)
    if(NOT installed STREQUAL expected)
        message(FATAL_ERROR "cmake --install installs ${installed}; it should install ${expected}")
    endif()
    execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BINARY_DIR}/swapdemo.1
        ${WORK}/staged/usr/share/man/man1/swapdemo.1 RESULT_VARIABLE differs)
    must_match("${differs}" "^0$" "the installed manual page is not the one configured")
    execute_process(COMMAND test -x ${WORK}/staged/usr/share/swapdemo/swapdemo.wasm
        RESULT_VARIABLE executable)
    must_match("${executable}" "^1$" "the installed module is executable, as if it were a program")
    message("cmake --install puts ${installed} under DESTDIR, and nothing else")
elseif(CHECK STREQUAL "tarball")
    find_program(git git)
    if(NOT EXISTS ${SOURCE_DIR}/.git)
        message("skipped: the release tarball is made from a git checkout, and this is not one")
        return()
    elseif(NOT git)
        swapdemo_lacking("git, which makes the release tarball, is not installed")
    endif()
    run(log ${CMAKE_COMMAND} --build ${BINARY_DIR} --target dist --config ${CONFIG})
    set(name swapdemo-${VERSION})
    run(packed ${CMAKE_COMMAND} -E tar tf ${BINARY_DIR}/${name}.tar.gz)
    run(tracked ${git} -C ${SOURCE_DIR} ls-tree -r --name-only HEAD)
    string(REGEX REPLACE "[^\n]*/\n" "" packed "${packed}")
    string(REGEX REPLACE "([^\n]+)" "${name}/\\1" tracked "${tracked}")
    string(REPLACE "\n" ";" packed "${packed}")
    string(REPLACE "\n" ";" tracked "${tracked}")
    list(SORT packed)
    list(SORT tracked)
    if(NOT packed STREQUAL tracked)
        set(missing ${tracked})
        list(REMOVE_ITEM missing ${packed})
        list(REMOVE_ITEM packed ${tracked})
        message(FATAL_ERROR "the tarball does not hold exactly the files of HEAD: it lacks "
            "'${missing}' and holds besides '${packed}'")
    endif()
    list(LENGTH packed count)
    message("${name}.tar.gz holds the ${count} files of HEAD, under ${name}/")
elseif(CHECK STREQUAL "no-wine")
    # No decision needs Wine, so a configure whose emulator is not there
    # decides each row as this build did.
    run(log ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR} ${SETUP}
        -DCMAKE_CROSSCOMPILING_EMULATOR=/nonexistent/wine -DSWAPDEMO_BUILD_TESTS=OFF)
    foreach(wine IN ITEMS with without)
        set(record ${BINARY_DIR}/build-options.md)
        if(wine STREQUAL "without")
            set(record ${build}/build-options.md)
        endif()
        file(STRINGS ${record} ${wine} REGEX "^\\| `")
        list(TRANSFORM ${wine} REPLACE "[^|]*\\|$" "")
    endforeach()
    if(NOT with STREQUAL without)
        message(FATAL_ERROR "without Wine, configure decided otherwise than with it:\n"
            "with: ${with}\nwithout: ${without}")
    endif()
    message("with no emulator there, configure decides each row as with Wine")
elseif(CHECK STREQUAL "changelog")
    file(STRINGS "${SOURCE_DIR}/debian/changelog" entry LIMIT_COUNT 1)
    string(REPLACE "." "\\." version "${VERSION}")
    must_match("${entry}" "^swapdemo \\(${version}\\) "
        "debian/changelog's last entry is not of version ${VERSION}, as project() says")
elseif(CHECK STREQUAL "not-a-checkout")
    copy_tree("${WORK}/swapdemo")
    run(log FAILS ${CMAKE_COMMAND} -P "${WORK}/swapdemo/release/release.cmake")
    must_match("${log}" "A release is made from a git checkout, and this is not one"
        "a release outside a checkout did not say why it stopped")
elseif(CHECK STREQUAL "not-amd64")
    find_program(git git REQUIRED)
    copy_tree("${WORK}/swapdemo")
    foreach(step IN ITEMS "init -q" "add -A" "-c user.name=swapdemo -c user.email=- commit -qm -")
        separate_arguments(step)
        run(log ${git} -C "${WORK}/swapdemo" ${step})
    endforeach()
    file(WRITE ${WORK}/bin/dpkg "#!/bin/sh\necho arm64\n")
    file(CHMOD ${WORK}/bin/dpkg PERMISSIONS OWNER_READ OWNER_EXECUTE)
    run(log FAILS ${CMAKE_COMMAND} -E env "PATH=${WORK}/bin:$ENV{PATH}"
        ${CMAKE_COMMAND} -P "${WORK}/swapdemo/release/release.cmake")
    must_match("${log}" "A release is made on amd64, [^\n]*\n[^\n]*this machine is arm64"
        "a release on arm64 did not say why it stopped")
elseif(CHECK STREQUAL "parent")
    build_and_test(${CMAKE_CURRENT_LIST_DIR}/parent ${build} -DSWAPDEMO_SOURCE_DIR=${SOURCE_DIR})
    file(STRINGS ${build}/CMakeCache.txt build_type REGEX "^CMAKE_BUILD_TYPE:")
    must_match("${build_type}" "^CMAKE_BUILD_TYPE:STRING=$" "the parent's empty build type changed")
    if(EXISTS ${build}/swapdemo/tests)
        message(FATAL_ERROR "the parent gets swapdemo's tests, though it did not ask for them")
    endif()
    file(READ ${build}/swapdemo/build-options.md record)
    must_not_match("${record}" "[^\n]*\\| missing \\|[^\n]*(clashes|does not link)[^\n]*"
        "the parent's check state changed what the toolchain takes")
elseif(CHECK STREQUAL "no-tests")
    run(log ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G ${GENERATOR} -DBUILD_TESTING=OFF)
    must_not_match("${log}" "not used by the project[^\n]*\n[^\n]*" "configure ignored a variable")
    if(EXISTS ${build}/tests)
        message(FATAL_ERROR "the tests are built, though BUILD_TESTING is OFF")
    endif()
elseif(CHECK STREQUAL "installed")
    run(log ${CMAKE_COMMAND} --install ${BINARY_DIR} --prefix "${WORK}/with space")
    run_tests(${TESTS} ENVIRONMENT "SWAPDEMO=${WORK}/with space/bin/swapdemo")
    # Relative, it is from where the command was typed, as the shell's PWD says.
    run_tests(${TESTS} -L program ENVIRONMENT PWD=${WORK} "SWAPDEMO=with space/bin/swapdemo")
elseif(CHECK STREQUAL "not-there")
    run(log FAILS ${CMAKE_COMMAND} -E env SWAPDEMO=${WORK}/nowhere/swapdemo
        ${CMAKE_CTEST_COMMAND} --test-dir ${TESTS} --output-on-failure)
    string(REGEX MATCHALL "[^\n]*\\*\\*\\*Failed[^\n]*" failed "${log}")
    must_match("${failed}" "^[^;]*ProgramUnderTest\\.Starts[^;]*$"
        "not the first test alone failed")
    must_match("${log}" "\nSWAPDEMO names \"${WORK}/nowhere/swapdemo\", which cannot be started"
        "the first test did not name the missing swapdemo and SWAPDEMO")
    foreach(case IN ITEMS "|SWAPDEMO is empty, so it names no program to test"
            "a dir/swapdemo|SWAPDEMO names \"a dir/swapdemo\", which is no file \\(tried \
${WORK}/a dir/swapdemo\\)")
        string(REPLACE "|" ";" case "${case}")
        list(POP_FRONT case value said)
        run(log FAILS ${CMAKE_COMMAND} -E env "PWD=${WORK}" "SWAPDEMO=${value}"
            ${CMAKE_CTEST_COMMAND} --test-dir ${TESTS} --output-on-failure -R Starts)
        must_match("${log}" "\n${said}" "SWAPDEMO='${value}' was not named as it should be")
    endforeach()
elseif(CHECK STREQUAL "not-swapdemo")
    file(WRITE ${WORK}/swapdemo "#!/bin/sh\nprintf 'Values before swap(): mickie, minnie\\n\
Values AFTER swap(): minnie, mickie\\n'\n")
    file(CHMOD ${WORK}/swapdemo PERMISSIONS OWNER_READ OWNER_EXECUTE)
    run(log FAILS ${CMAKE_COMMAND} -E env SWAPDEMO=${WORK}/swapdemo
        ${CMAKE_CTEST_COMMAND} --test-dir ${TESTS} --output-on-failure)
    must_match("${log}" "ProgramUnderTest\\.Starts [.]+ +Passed" "the program did not start")
elseif(CHECK STREQUAL "no-seccomp")
    build_and_test(${SOURCE_DIR}/tests/program ${build} -DCMAKE_IGNORE_PATH=/usr/include)
    run_tests(${build} ALLOWED
        "close_fails, which skips without libseccomp: apt-get install libseccomp-dev"
        ENVIRONMENT --unset=SWAPDEMO_TEST_STRICT SWAPDEMO=${BINARY_DIR}/swapdemo)
elseif(CHECK STREQUAL "no-googletest")
    build_and_test(${SOURCE_DIR} ${build} -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON
        -DSWAPDEMO_GOOGLETEST_SOURCES=${WORK}/nowhere)
    run(log ${build}/swapdemo)
    run(log FAILS ${CMAKE_CTEST_COMMAND} --test-dir ${build} --output-on-failure --no-tests=error)
    must_match("${log}" "install it with: apt-get install libgtest-dev \\(Failed\\)\n[^\n]*\n$"
        "the tests' run did not end naming the package to install")
elseif(CHECK STREQUAL "multi-config")
    run(log ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G "Ninja Multi-Config")
    run(log ${CMAKE_COMMAND} --build ${build} --config Release)
    run(log FAILS ${CMAKE_CTEST_COMMAND} --test-dir ${build} -C Debug --no-tests=error)
    must_match("${log}" "_NOT_BUILT" "ctest -C Debug did not say that Debug is not built")
    run(log ${CMAKE_COMMAND} --build ${build} --config Debug)
    foreach(config IN ITEMS Debug Release)
        run_tests(${build} -C ${config})
        run(log ${CMAKE_CTEST_COMMAND} --test-dir ${build} -C ${config} -N -V)
        string(REGEX MATCHALL "Test command: [^\n]*" commands "${log}")
        list(FILTER commands EXCLUDE REGEX "/tests/(program/)?${config}/|cmake")
        must_not_match("${commands}" ".+" "ctest -C ${config} runs binaries other than its own")
    endforeach()
elseif(CHECK STREQUAL "notices")
    find_program(gcc_11 g++-11)
    if(gcc_11)
        run(log ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/gcc-11 -DCMAKE_CXX_COMPILER=${gcc_11}
            -DSWAPDEMO_BUILD_TESTS=OFF)
        must_match("${log}" "\n-- swapdemo: GCC 11\\.[0-9]+ lacks -D_FORTIFY_SOURCE=3 \\(GCC 12 \
has it\\); building with -D_FORTIFY_SOURCE=2 instead, so the program is less hardened\n"
            "no notice says that GCC 11 fortifies at level 2")
    else()
        message("GCC 11 is not installed, so its notice is not checked")
    endif()
    run(log ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/stack-check -DSWAPDEMO_BUILD_TESTS=OFF
        "-DCMAKE_CXX_FLAGS=-fstack-check")
    must_match("${log}" "\nswapdemo: -fstack-clash-protection clashes with this build's own \
flags \\(-fstack-check -O3 -DNDEBUG\\); building without it, so the program is less hardened\n"
        "no notice names -fstack-check as what clashes")
    run(log ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/none -DSWAPDEMO_BUILD_TESTS=OFF
        -DCMAKE_BUILD_TYPE=None "-DCMAKE_CXX_FLAGS=-g -O2")
    must_match("${log}" "\nswapdemo: the None build's flags \\(-g -O2\\) optimise but define \
no _FORTIFY_SOURCE" "no notice says that a None build with -O2 goes unfortified")
    run(log ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/none
        "-DCMAKE_CXX_FLAGS=-g -O2 -D_FORTIFY_SOURCE=2")
    must_not_match("${log}" "swapdemo: the None build[^\n]*" "a None build fortified by its flags")
elseif(CHECK STREQUAL "german")
    find_program(gcc g++ REQUIRED)
    execute_process(COMMAND ${CMAKE_COMMAND} -E env LC_ALL=de_DE.UTF-8 ${gcc}
        -fstack-check -fstack-clash-protection -x c++ -c /dev/null -o /dev/null
        ERROR_VARIABLE said)
    if(NOT said MATCHES "Warnung:")
        swapdemo_lacking("GCC does not speak German here (gcc-12-locales, locales-all)")
    endif()
    foreach(language IN ITEMS C de_DE.UTF-8)
        run(log ${CMAKE_COMMAND} -E env LANG=${language} LC_ALL=${language}
            ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK}/${language}/build -G ${GENERATOR})
        string(REGEX MATCHALL "\nswapdemo: [^\n]*" notices_${language} "${log}")
        file(READ ${WORK}/${language}/build/compile_commands.json commands_${language})
        string(REPLACE "${WORK}/${language}/" "" commands_${language} "${commands_${language}}")
    endforeach()
    foreach(what IN ITEMS notices commands)
        if(NOT ${what}_C STREQUAL ${what}_de_DE.UTF-8)
            message(FATAL_ERROR "German gives other ${what}:\n${${what}_C}\n${${what}_de_DE.UTF-8}")
        endif()
    endforeach()
elseif(CHECK STREQUAL "compiler-runs")
    find_program(strace strace)
    if(NOT strace)
        swapdemo_lacking("strace, which counts the compiler's runs, is not installed")
    endif()
    file(WRITE ${WORK}/empty/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\n"
        "project(empty LANGUAGES CXX)\nadd_executable(empty \"${SOURCE_DIR}/main.cpp\")\n")
    foreach(name IN ITEMS g++-11 g++ clang++ clang++-16)
        find_program(compiler ${name} NO_CACHE)
        if(NOT compiler)
            message("${name} is not installed, so its runs are not counted")
            continue()
        endif()
        foreach(language IN ITEMS C de_DE.UTF-8)
            foreach(project IN ITEMS empty swapdemo)
                set(source ${SOURCE_DIR})
                if(project STREQUAL "empty")
                    set(source ${WORK}/empty)
                endif()
                file(REMOVE_RECURSE ${build})
                run(log ${strace} -f -qq -v -s 64 -e trace=execve -e signal=none
                    -o ${WORK}/strace ${CMAKE_COMMAND} -E env LANG=${language} LC_ALL=${language}
                    ${CMAKE_COMMAND} -S ${source} -B ${build} -DCMAKE_CXX_COMPILER=${compiler})
                file(STRINGS ${WORK}/strace runs REGEX
                    "execve\\(\"[^\"]*/cc1plus\"|execve\\(\"[^\"]*/clang[^\"/]*\", \\[.*\"-c\"[],]")
                list(FILTER runs EXCLUDE REGEX "\"-cc1\"")
                list(LENGTH runs ${project})
            endforeach()
            math(EXPR more "${swapdemo} - ${empty}")
            message("${name} in ${language}: an empty project runs the compiler ${empty} times, "
                "swapdemo ${swapdemo}")
            if(empty EQUAL 0 OR more GREATER 3)
                message(FATAL_ERROR "with ${name} in ${language}, configure runs the compiler "
                    "${more} times more than an empty project, not at most 3")
            endif()
        endforeach()
    endforeach()
elseif(CHECK STREQUAL "manual-page")
    find_program(man man)
    find_program(lexgrog lexgrog)
    if(NOT man OR NOT lexgrog)
        swapdemo_lacking("man-db, whose man and lexgrog read the page, is not installed")
    endif()
    set(page ${BINARY_DIR}/swapdemo.1)
    execute_process(COMMAND ${man} --warnings -l ${page} OUTPUT_QUIET ERROR_VARIABLE warnings)
    must_not_match("${warnings}" ".+" "man renders the page with warnings")
    execute_process(COMMAND ${lexgrog} ${page} OUTPUT_VARIABLE name_line)
    must_match("${name_line}" "\"swapdemo - " "lexgrog cannot read the NAME line")
    file(STRINGS ${page} title REGEX "^\\.TH ")
    must_match("${title}" "\"swapdemo ${VERSION}\"" "the page does not name version ${VERSION}")
    foreach(width RANGE 50 140)
        execute_process(COMMAND ${CMAKE_COMMAND} -E env MANWIDTH=${width} LC_ALL=C.UTF-8
            ${man} -l ${page} OUTPUT_VARIABLE text ERROR_VARIABLE text)
        foreach(header IN ITEMS "Values before swap(): " "Values AFTER swap():  ")
            string(FIND "${text}" "“${header}”" at)
            if(at LESS 0)
                message(FATAL_ERROR "at ${width} columns the page does not quote “${header}” "
                    "whole:\n${text}")
            endif()
        endforeach()
    endforeach()
elseif(CHECK STREQUAL "reproducible")
    copy_tree("${WORK}/one")
    copy_tree("${WORK}/and/another")
    list(GET FILES 0 program)
    foreach(type IN LISTS TYPES)
        set(one "${WORK}/one/build-${type}")
        set(another "${WORK}/built/elsewhere-${type}")
        set(arguments ${SETUP} -DCMAKE_BUILD_TYPE=${type} -DSWAPDEMO_BUILD_TESTS=OFF)
        build_and_test("${WORK}/one" "${one}" ${arguments})
        build_and_test("${WORK}/and/another" "${another}" ${arguments})
        foreach(file IN LISTS FILES)
            execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files "${one}/${file}"
                "${another}/${file}" RESULT_VARIABLE differ)
            if(differ)
                message(FATAL_ERROR "builds at two paths give different ${file} (${type})")
            endif()
        endforeach()
        if(type STREQUAL "Debug" AND READELF)
            run(sections ${READELF} -SW "${one}/${program}")
            must_match("${sections}" "\\.debug_info" "the Debug build has no debug information")
        endif()
    endforeach()
else()
    message(FATAL_ERROR "no check '${CHECK}'")
endif()
