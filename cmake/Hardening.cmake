include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/CheckedOptions.cmake)

# Gives everything that links TARGET what the summary of the OpenSSF's
# Compiler Options Hardening Guide for C and C++ asks of a C++ program that
# ships, as far as it applies to the platform's executable format: warnings
# about format strings, fall-through and misleading Unicode; checked buffer
# and container access; stack canaries and, for ELF, stack-clash probes;
# flexible arrays bounded; automatic variables and padding set to zero; the
# optimiser kept from deleting null checks and overflowing arithmetic, and
# from assuming strict aliasing; control-flow protection on x86 and AArch64;
# and for ELF a read-only relocation table bound at start-up, a stack that
# cannot execute and only the libraries that are used, where a Windows PE
# program is instead asked for high-entropy address-space randomisation and
# data execution prevention. Each option is used only where the toolchain
# takes it, once swapdemo_use_checked_options() has tried them.
#
# -Wl,-z,nodlopen is not asked for: ld marks only shared objects with it,
# and an executable comes out the same with or without it.
function(swapdemo_harden target)
    set(cost "the program is less hardened")

    # A warning that the compiler lacks is simply left out, and one that
    # only GCC has is not offered to clang at all.
    set(warnings -Wformat -Wformat=2 -Wimplicit-fallthrough -Werror=format-security)
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        list(APPEND warnings -Wtrampolines -Wbidi-chars=any)
    endif()
    foreach(flag IN LISTS warnings)
        swapdemo_check_options(${target} INTERFACE ${flag} COMPILE ${flag})
    endforeach()

    # On the link line too, where the driver then adds the protector's own
    # library if the C library has none, as MinGW-w64's has not. Asked for
    # before fortification, whose checks MinGW-w64 takes from that library.
    swapdemo_check_options(${target} INTERFACE -fstack-protector-strong
        COMPILE -fstack-protector-strong LINK -fstack-protector-strong COST "${cost}")

    # -U first: a packager's own -D_FORTIFY_SOURCE would otherwise clash.
    # Only optimised builds, since fortification needs the optimiser.
    swapdemo_check_options(${target} INTERFACE -D_FORTIFY_SOURCE=3
        COMPILE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3
        CONFIGS Release RelWithDebInfo MinSizeRel COST "${cost}")

    set(compile_flags -D_GLIBCXX_ASSERTIONS -fstrict-flex-arrays=3 -ftrivial-auto-var-init=zero)
    # Windows' own calling convention probes every page of a large frame
    # (__chkstk), so stack-clash protection has nothing to add to a PE
    # program, and MinGW-w64's GCC 12 fails on such a frame with it.
    if(NOT WIN32)
        list(APPEND compile_flags -fstack-clash-protection)
    endif()
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        list(APPEND compile_flags -fzero-init-padding-bits=all)
    endif()
    # Control-flow protection is each architecture's own: Intel CET on 32-
    # and 64-bit x86, pointer authentication and branch targets on AArch64.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
        list(APPEND compile_flags -fcf-protection=full)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
        list(APPEND compile_flags -mbranch-protection=standard)
    endif()
    # Code that ships keeps the checks and the wrap-around that its source
    # spells out, whatever the optimiser could prove of undefined behaviour.
    list(APPEND compile_flags -fno-delete-null-pointer-checks -fno-strict-overflow
        -fno-strict-aliasing)
    foreach(flag IN LISTS compile_flags)
        swapdemo_check_options(${target} INTERFACE ${flag} COMPILE ${flag} COST "${cost}")
    endforeach()

    if(WIN32)
        set(link_flags -Wl,--dynamicbase -Wl,--high-entropy-va -Wl,--nxcompat)
    else()
        set(link_flags -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,--as-needed
            -Wl,--no-copy-dt-needed-entries)
    endif()
    foreach(flag IN LISTS link_flags)
        swapdemo_check_options(${target} INTERFACE ${flag} LINK ${flag} COST "${cost}")
    endforeach()
endfunction()

# Gives everything that links TARGET position-independent code, linked as a
# position-independent executable, so that its address is random at every
# run: stated, not left to the compiler's default, which is PIE on Debian
# but not everywhere. CMake's own check decides whether the linker takes it.
# A PE program is relocatable by --dynamicbase instead.
function(swapdemo_link_position_independent target)
    if(NOT WIN32)
        # Its check reads the CMAKE_REQUIRED_* variables, which a parent
        # project may have set for checks of its own.
        include(CheckPIESupported)
        include(CMakePushCheckState)
        cmake_push_check_state(RESET)
        check_pie_supported(OUTPUT_VARIABLE output LANGUAGES CXX)
        cmake_pop_check_state()
        if(CMAKE_CXX_LINK_PIE_SUPPORTED)
            set_target_properties(${target} PROPERTIES INTERFACE_POSITION_INDEPENDENT_CODE ON)
        else()
            message(NOTICE "swapdemo: this toolchain does not take -pie; building without it, "
                "so the program may be loaded at the same address at every run")
        endif()
    endif()
endfunction()
