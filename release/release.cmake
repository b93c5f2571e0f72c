# Makes swapdemo's release in build-release/ for people who do not build it:
# each platform built and tested by its workflow preset, then packed as it
# is downloaded, with SHA256SUMS over every file, and SHA256SUMS.asc, a
# detached signature, where SWAPDEMO_SIGNING_KEY names a GnuPG key.
#
#   cmake -P release/release.cmake        (from the top of a clean checkout)
#
# The same commit gives the same bytes from any clone, at any path and time:
# every archive holds its entries in name order, owned by root, dated by the
# commit, with modes of their own and no time of packing.
cmake_minimum_required(VERSION 3.25)
cmake_path(GET CMAKE_CURRENT_LIST_DIR PARENT_PATH top)
set(out "${top}/build-release")
set(stage "${out}/stage")

# Runs a command in the top of the tree, and stops the release if it fails.
function(run)
    execute_process(COMMAND ${ARGN} WORKING_DIRECTORY "${top}" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Only what is committed goes out, dated by its commit: an unpacked source
# tarball has neither, and git would read a repository around it.
find_program(git git)
if(NOT git OR NOT EXISTS "${top}/.git")
    message(FATAL_ERROR "A release is made from a git checkout, and this is not one")
endif()
execute_process(COMMAND git status --porcelain --untracked-files=normal
    WORKING_DIRECTORY "${top}" OUTPUT_VARIABLE changes COMMAND_ERROR_IS_FATAL ANY)
if(changes)
    message(FATAL_ERROR "A release is made from a clean checkout, and this one has "
        "changes:\n${changes}")
endif()
# Its files are named for amd64's builds: linux-x86_64 is the default preset's.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE native
    OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT native STREQUAL "amd64")
    message(FATAL_ERROR "A release is made on amd64, whose default build is the Linux "
        "x86-64 program and whose cross compilers build the others; this machine is ${native}")
endif()
execute_process(COMMAND git log -1 --format=%ct WORKING_DIRECTORY "${top}"
    OUTPUT_VARIABLE commit_time OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
# MinGW's strip stamps a program with the time, or with this where it is set.
set(ENV{SOURCE_DATE_EPOCH} ${commit_time})
file(REMOVE_RECURSE "${out}")
file(MAKE_DIRECTORY "${stage}")

# Packs the stage's directory <name> into the release's <name>.tar.gz.
function(pack_tarball name)
    execute_process(COMMAND tar --sort=name --owner=0 --group=0 --numeric-owner
            --mtime=@${commit_time} --mode=u=rwX,go=rX --format=gnu -cf - ${name}
        COMMAND gzip -9n
        WORKING_DIRECTORY "${stage}" OUTPUT_FILE "${out}/${name}.tar.gz" COMMAND_ERROR_IS_FATAL ANY)
endfunction()

# Each platform that people download, built and tested by its preset first,
# with the preset's settings alone: afresh, whatever build directories git
# ignores, and without the flags of whoever makes the release.
unset(ENV{CXXFLAGS})
unset(ENV{LDFLAGS})
# Every core, unless the caller says how many.
cmake_host_system_information(RESULT cores QUERY NUMBER_OF_LOGICAL_CORES)
foreach(level IN ITEMS CMAKE_BUILD_PARALLEL_LEVEL CTEST_PARALLEL_LEVEL)
    if(NOT DEFINED ENV{${level}})
        set(ENV{${level}} ${cores})
    endif()
endforeach()
# The presets of the release are named where CI, and PACKAGING, read them too.
file(READ "${top}/CMakePresets.json" presets)
string(JSON presets GET "${presets}" vendor swapdemo release presets)
separate_arguments(presets)
foreach(preset IN LISTS presets)
    message(STATUS "Building and testing the ${preset} preset")
    run(${CMAKE_COMMAND} --workflow --preset ${preset} --fresh)
endforeach()

# The version, as project() gave it to the default build.
file(STRINGS "${top}/build/CMakeCache.txt" version REGEX "^CMAKE_PROJECT_VERSION:")
string(REGEX REPLACE "^[^=]*=" "" version "${version}")

# The source, as the default build's dist target packs it.
run(${CMAKE_COMMAND} --build build --target dist)
file(COPY_FILE "${top}/build/swapdemo-${version}.tar.gz" "${out}/swapdemo-${version}.tar.gz")

# Linux's, laid out as installed, for the architectures whose program is a
# static PIE: a dynamic one needs the C library of the machine it was built
# on, so the others are built from the source.
set(linux x86_64 build i686 build-i386 aarch64 build-arm64)
while(linux)
    list(POP_FRONT linux arch build)
    set(name swapdemo-${version}-linux-${arch})
    run(${CMAKE_COMMAND} --install ${build} --prefix "${stage}/${name}" --strip)
    pack_tarball(${name})
endwhile()

# Windows': the program, and its manual as a text file that Notepad shows
# as it is: plain ASCII, 80 columns, CRLF.
set(name swapdemo-${version}-windows-x86_64)
run(${CMAKE_COMMAND} --install build-windows-x64 --prefix "${stage}/windows" --strip)
file(MAKE_DIRECTORY "${stage}/${name}")
file(COPY_FILE "${stage}/windows/bin/swapdemo.exe" "${stage}/${name}/swapdemo.exe")
# groff, as man formats for 80 columns, without its blank pages' ends.
execute_process(COMMAND groff -t -k -man -Tascii -P-bcu -rcR=1 -rLL=78n -rLT=78n build/swapdemo.1
    WORKING_DIRECTORY "${top}" OUTPUT_VARIABLE manual COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n\n\n+" "\n\n" manual "${manual}")
string(REPLACE "\n" "\r\n" manual "${manual}")
file(WRITE "${stage}/${name}/swapdemo.txt" "${manual}")
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(runnable ${readable} OWNER_EXECUTE GROUP_EXECUTE WORLD_EXECUTE)
file(CHMOD "${stage}/${name}/swapdemo.exe" PERMISSIONS ${runnable})
file(CHMOD "${stage}/${name}/swapdemo.txt" PERMISSIONS ${readable})
run(touch -d @${commit_time} "${stage}/${name}/swapdemo.exe" "${stage}/${name}/swapdemo.txt")
# zip dates an entry in local time; -X leaves out owners and other times.
execute_process(COMMAND ${CMAKE_COMMAND} -E env TZ=UTC zip -X -D -q "${out}/${name}.zip"
        ${name}/swapdemo.exe ${name}/swapdemo.txt
    WORKING_DIRECTORY "${stage}" COMMAND_ERROR_IS_FATAL ANY)

# WebAssembly's: an npm package of the runner and the module, which node runs
# wherever it runs, and the page, which any browser runs. The package is
# packed as npm packs one, under package/, but by tar, as the other archives
# are, so that its bytes do not hang on npm's version.
set(package "${stage}/package")
file(MAKE_DIRECTORY "${package}")
set(PROJECT_VERSION ${version})
configure_file("${CMAKE_CURRENT_LIST_DIR}/package.json" "${package}/package.json" @ONLY)
foreach(file IN ITEMS build-wasi/swapdemo build-wasi/swapdemo.wasm build-wasi/swapdemo.1 README.md)
    get_filename_component(name "${file}" NAME)
    file(COPY_FILE "${top}/${file}" "${package}/${name}")
    file(CHMOD "${package}/${name}" PERMISSIONS ${readable})
endforeach()
file(CHMOD "${package}/swapdemo" PERMISSIONS ${runnable})
pack_tarball(package)
file(RENAME "${out}/package.tar.gz" "${out}/swapdemo-${version}.tgz")
file(COPY_FILE "${top}/build-wasi/swapdemo.html" "${out}/swapdemo.html")

# Debian's packages, for this machine's architecture and, cross-built without
# their tests, for arm64: dpkg-buildpackage writes beside the tree that it
# builds, a copy of the commit here, at a path that dpkg-buildflags can map
# away, as it cannot one with a space.
string(RANDOM LENGTH 8 suffix)
set(debs "$ENV{TMPDIR}")
if(NOT debs)
    set(debs /tmp)
endif()
set(debs "${debs}/swapdemo-debs-${suffix}")
file(MAKE_DIRECTORY "${debs}/swapdemo-${version}")
execute_process(COMMAND git archive HEAD COMMAND tar -x -C "${debs}/swapdemo-${version}"
    WORKING_DIRECTORY "${top}" COMMAND_ERROR_IS_FATAL ANY)
set(ENV{DEB_BUILD_OPTIONS} "parallel=$ENV{CMAKE_BUILD_PARALLEL_LEVEL}")
foreach(arch IN ITEMS ${native} arm64)
    set(build dpkg-buildpackage -us -uc -b)
    if(NOT arch STREQUAL "${native}")
        list(APPEND build -a ${arch} -Pcross,nocheck)
    endif()
    message(STATUS "Building the Debian package for ${arch}")
    execute_process(COMMAND ${build} WORKING_DIRECTORY "${debs}/swapdemo-${version}"
        COMMAND_ERROR_IS_FATAL ANY)
    set(deb swapdemo_${version}_${arch}.deb)
    file(COPY_FILE "${debs}/${deb}" "${out}/${deb}")
endforeach()
file(REMOVE_RECURSE "${debs}")

# The checksums, in the form that sha256sum -c reads, and their signature.
file(REMOVE_RECURSE "${stage}")
file(GLOB files RELATIVE "${out}" "${out}/*")
list(SORT files)
set(sums "")
foreach(file IN LISTS files)
    file(SHA256 "${out}/${file}" sum)
    string(APPEND sums "${sum}  ${file}\n")
endforeach()
file(WRITE "${out}/SHA256SUMS" "${sums}")
if(DEFINED ENV{SWAPDEMO_SIGNING_KEY})
    run(gpg --batch --yes --local-user "$ENV{SWAPDEMO_SIGNING_KEY}" --armor --detach-sign
        --output "${out}/SHA256SUMS.asc" "${out}/SHA256SUMS")
endif()
message(STATUS "The release, in ${out}:\n${sums}")
