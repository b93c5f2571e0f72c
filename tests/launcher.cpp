// Starts a program with a close of its standard output that fails, which
// the program tests cannot set up with posix_spawn alone:
//
//   launcher --fail-close-of-stdout PROGRAM [ARG...]
//       close(1) fails with EIO, as on a file system that reports a failed
//       write-back only at close.
//
// Exits 77 with the reason on standard error where the condition cannot be
// set up here, so that the test can skip instead of fail.

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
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

// The architecture that the kernel reports for this program's system calls.
#if defined(__x86_64__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_X86_64;
#elif defined(__i386__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_I386;
#elif defined(__aarch64__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_AARCH64;
#elif defined(__arm__) && !defined(__ARMEB__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_ARM;
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr std::uint32_t auditArch = AUDIT_ARCH_PPC64LE;
#elif defined(__s390x__)
constexpr std::uint32_t auditArch = AUDIT_ARCH_S390X;
#elif defined(__riscv) && __riscv_xlen == 64
constexpr std::uint32_t auditArch = AUDIT_ARCH_RISCV64;
#elif defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABI64
constexpr std::uint32_t auditArch = AUDIT_ARCH_MIPSEL64;
#elif defined(__mips__) && defined(__MIPSEL__) && _MIPS_SIM == _ABIO32
constexpr std::uint32_t auditArch = AUDIT_ARCH_MIPSEL;
#else
constexpr std::uint32_t auditArch = 0; // unknown: no filter can be written
#endif

// Each argument is 64 bits wide whatever the machine; a descriptor is its
// low 32, which come first only where the low byte does.
constexpr std::size_t firstArgumentLowHalf =
    offsetof(seccomp_data, args[0]) +
    (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? sizeof(std::uint32_t) : 0);

// A seccomp filter that answers close(1) with EIO, leaving the descriptor
// open, and lets every other system call through.
bool failCloseOfStdout()
{
    if (auditArch == 0) {
        errno = ENOSYS;
        return false;
    }
    sock_filter filter[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, auditArch, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, __NR_close, 0, 3),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, firstArgumentLowHalf),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, STDOUT_FILENO, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EIO),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog program = {sizeof filter / sizeof filter[0], filter};
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3 || std::string(argv[1]) != "--fail-close-of-stdout") {
        std::cerr << "usage: launcher --fail-close-of-stdout PROGRAM [ARG...]\n";
        return 2;
    }
    if (!failCloseOfStdout()) {
        return fail("cannot install a seccomp filter", cannotSetUp);
    }
    // Looked up on PATH, as env(1) does, so that PROGRAM may be an emulator
    // that runs the program after it.
    execvp(argv[2], argv + 2);
    return fail(std::string("cannot run ") + argv[2], 127);
}
