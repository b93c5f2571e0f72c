// Starts a program with a close of its standard output that fails, which
// the program tests cannot set up with posix_spawn alone:
//
//   launcher --fail-close-of-stdout PROGRAM [ARG...]
//       close(1) fails with EIO, as on a file system that reports a failed
//       write-back only at close.
//
// Exits 77 with the reason on standard error where the condition cannot be
// set up here, so that the test can skip instead of fail.

#ifndef SWAPDEMO_CANNOT_FILTER
#include <seccomp.h>
#endif
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

namespace {

constexpr int cannotSetUp = 77;

int fail(const std::string& what, int status)
{
    std::cerr << "launcher: " + what + ": " + std::strerror(errno) + "\n";
    return status;
}

// Installs a seccomp filter that answers close(1) with EIO, leaving the
// descriptor open, and lets every other system call through. Returns why it
// could not, or nothing.
std::string failCloseOfStdout()
{
#ifdef SWAPDEMO_CANNOT_FILTER
    return SWAPDEMO_CANNOT_FILTER;
#else
    scmp_filter_ctx filter = seccomp_init(SCMP_ACT_ALLOW);
    if (filter == nullptr) {
        return "libseccomp cannot make a filter";
    }
    // A filter kills a call of any other architecture than those it holds,
    // and an x86-64 kernel runs a 32-bit x86 program's calls as i386's.
    int result = 0;
    if (seccomp_arch_native() == SCMP_ARCH_X86_64) {
        result = seccomp_arch_add(filter, SCMP_ARCH_X86);
    }
    // Spelt out, not SCMP_A0(): that macro is a C compound literal.
    const scmp_arg_cmp isStdout = {0, SCMP_CMP_EQ, STDOUT_FILENO, 0};
    if (result == 0) {
        result = seccomp_rule_add_array(filter, SCMP_ACT_ERRNO(EIO), SCMP_SYS(close), 1, &isStdout);
    }
    if (result == 0) {
        result = seccomp_load(filter);
    }
    seccomp_release(filter);
    return result == 0 ? "" : std::string("libseccomp: ") + std::strerror(-result);
#endif
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3 || std::string(argv[1]) != "--fail-close-of-stdout") {
        std::cerr << "usage: launcher --fail-close-of-stdout PROGRAM [ARG...]\n";
        return 2;
    }
    if (const std::string reason = failCloseOfStdout(); !reason.empty()) {
        std::cerr << "launcher: cannot fail a close of standard output: " + reason + "\n";
        return cannotSetUp;
    }
    // Looked up on PATH, as env(1) does, so that PROGRAM may be an emulator
    // that runs the program after it.
    execvp(argv[2], argv + 2);
    return fail(std::string("cannot run ") + argv[2], 127);
}
