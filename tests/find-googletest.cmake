# Finds GoogleTest built for the target and sets <found> to whether it was,
# adding a test that fails where it was not: an installed GoogleTest
# (Debian's libgtest-dev, or for a cross build libgtest-dev:<arch>) or,
# failing that, its sources, which libgtest-dev ships for building into any
# project and which build for any target. Either way the tests link
# GTest::gtest_main.
# Listing a program's tests is its first run. Under Wine the first run of
# all makes Wine's prefix, which takes far longer than the five seconds that
# gtest_discover_tests allows by default, and so may a slow emulator.
set(SWAPDEMO_DISCOVERY_TIMEOUT 5)
if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(SWAPDEMO_DISCOVERY_TIMEOUT 120)
endif()

set(SWAPDEMO_GOOGLETEST_SOURCES /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built for the target where no installed GoogleTest is found")

function(swapdemo_find_googletest found)
    find_package(GTest QUIET)
    set(${found} TRUE PARENT_SCOPE)
    if(GTest_FOUND)
    elseif(EXISTS "${SWAPDEMO_GOOGLETEST_SOURCES}/CMakeLists.txt")
        message(STATUS "swapdemo: building GoogleTest from ${SWAPDEMO_GOOGLETEST_SOURCES}")
        # Its options take these values instead of declaring their own, and
        # nothing of it is installed beside swapdemo.
        set(CMAKE_POLICY_DEFAULT_CMP0077 NEW)
        set(BUILD_GMOCK OFF)
        set(INSTALL_GTEST OFF)
        # WASI has no threads, and what this build links of libc++ no
        # exceptions, which GoogleTest's own flags turn on by name.
        if(WASI)
            set(gtest_disable_pthreads ON)
        endif()
        add_subdirectory("${SWAPDEMO_GOOGLETEST_SOURCES}" googletest EXCLUDE_FROM_ALL)
        if(WASI)
            target_compile_options(gtest PRIVATE -fno-exceptions)
            target_compile_options(gtest_main PRIVATE -fno-exceptions)
            # Nor has it dup(), with which GoogleTest captures the output of
            # death tests, which WASI cannot have either.
            target_compile_definitions(gtest PUBLIC GTEST_HAS_STREAM_REDIRECTION=0)
        endif()
    else()
        # A cross build's toolchain file names Debian's package for its target
        # where Debian has one.
        set(install "apt-get install libgtest-dev")
        if(CMAKE_CROSSCOMPILING)
            string(APPEND install ", whose sources are then built for this target")
        endif()
        if(CMAKE_CROSSCOMPILING AND SWAPDEMO_GOOGLETEST_PACKAGE)
            string(REGEX REPLACE "^.*:" "" arch "${SWAPDEMO_GOOGLETEST_PACKAGE}")
            string(CONCAT install "apt-get install ${SWAPDEMO_GOOGLETEST_PACKAGE} (once "
                "dpkg --add-architecture ${arch} has added its architecture), or ${install}")
        endif()
        message(WARNING
            "GoogleTest was not found, so the tests are not built. Install it with: ${install}")
        # So that the tests' own run fails too, and its last lines say why.
        add_test(NAME "GoogleTest was not found, so no test was built; install it with: ${install}"
            COMMAND ${CMAKE_COMMAND} -E false)
        set(${found} FALSE PARENT_SCOPE)
    endif()
endfunction()
