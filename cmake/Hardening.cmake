include(${CMAKE_CURRENT_LIST_DIR}/CheckedOptions.cmake)

# Gives everything that links TARGET the hardening that the OpenSSF's
# Compiler Options Hardening Guide for C and C++ recommends for a program
# that ships: checked buffer and container access, stack canaries and
# stack-clash probes, control-flow protection on x86 and AArch64, and a
# read-only relocation table bound at start-up with a stack that cannot
# execute. Each flag is used only where the toolchain takes it, once
# swapdemo_use_checked_options() has tried them.
function(swapdemo_harden target)
    set(cost "the program is less hardened")

    # -U first: a packager's own -D_FORTIFY_SOURCE would otherwise clash.
    # Only optimised builds, since fortification needs the optimiser.
    swapdemo_check_options(${target} INTERFACE -D_FORTIFY_SOURCE=3
        COMPILE -U_FORTIFY_SOURCE -D_FORTIFY_SOURCE=3
        CONFIGS Release RelWithDebInfo MinSizeRel COST "${cost}")

    set(compile_flags -D_GLIBCXX_ASSERTIONS -fstack-protector-strong -fstack-clash-protection)
    # Control-flow protection is each architecture's own: Intel CET on 32-
    # and 64-bit x86, pointer authentication and branch targets on AArch64.
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
        list(APPEND compile_flags -fcf-protection=full)
    elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
        list(APPEND compile_flags -mbranch-protection=standard)
    endif()
    foreach(flag IN LISTS compile_flags)
        swapdemo_check_options(${target} INTERFACE ${flag} COMPILE ${flag} COST "${cost}")
    endforeach()

    foreach(flag IN ITEMS -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack)
        swapdemo_check_options(${target} INTERFACE ${flag} LINK ${flag} COST "${cost}")
    endforeach()
endfunction()
