# swapdemo_lacking(<why>) ends a check that cannot tell on this machine for
# want of what <why> names: as a skip, which CTest reads from "skipped: ", or,
# where SWAPDEMO_TEST_STRICT is set in the environment, as a failure, for a
# machine that should lack nothing. A check that cannot apply where it runs
# (outside a git checkout, say) skips whatever that says.
macro(swapdemo_lacking why)
    if(NOT "$ENV{SWAPDEMO_TEST_STRICT}" STREQUAL "")
        message(FATAL_ERROR "${why}, and SWAPDEMO_TEST_STRICT asks that every check tell")
    endif()
    message("skipped: ${why}")
    return()
endmacro()
