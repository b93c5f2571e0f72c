// The program tests' view of a POSIX system: descriptors, pipes and
// posix_spawn.

#include "platform.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace platform {

namespace {

const char* const launcher = SWAPDEMO_LAUNCHER;
// The words that start a program of the target's machine: none where this
// machine runs it, an emulator and its options where it cannot.
const std::vector<std::string> emulator = SWAPDEMO_EMULATOR;

template <typename Result> Result check(Result result, const char* what)
{
    if (result == -1) {
        throw std::system_error(errno, std::generic_category(), what);
    }
    return result;
}

// A descriptor moved above 0, 1 and 2, so that handing it to the child can
// never clobber one of the child's standard streams.
Handle owned(int fd)
{
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
    const int dupErrno = errno;
    close(fd);
    if (moved == -1) {
        throw std::system_error(dupErrno, std::generic_category(), "fcntl");
    }
    return Handle(moved);
}

Handle openFile(const char* path, int flags)
{
    return owned(check(open(path, flags | O_CLOEXEC), path));
}

Pipe makePipe(int flags)
{
    int ends[2];
    check(pipe2(ends, O_CLOEXEC | flags), "pipe2");
    return {owned(ends[0]), owned(ends[1])};
}

// How the child ended, worded so that a failed expectation reads plainly.
std::string describe(int waitStatus)
{
    if (WIFEXITED(waitStatus)) {
        return "exited with status " + std::to_string(WEXITSTATUS(waitStatus));
    }
    if (WIFSIGNALED(waitStatus)) {
        const int signalNumber = WTERMSIG(waitStatus);
        const std::string name = strsignal(signalNumber);
        return "killed by signal " + std::to_string(signalNumber) + " (" + name + ")";
    }
    return "ended with wait status " + std::to_string(waitStatus);
}

std::string waitForEnd(pid_t child)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    int waitStatus = 0;
    while (check(waitpid(child, &waitStatus, WNOHANG), "waitpid") == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &waitStatus, 0);
            return "still running after 10 s";
        }
        std::this_thread::sleep_for(1ms);
    }
    return describe(waitStatus);
}

// The test's environment without what the dynamic loader would preload
// into the child. A library preloaded into the test, as faketime is, may
// open a file while the child starts; with the child's standard output
// closed, that file would take descriptor 1, and the program would write
// its lines into it, which is not what the test sets out to show.
std::vector<char*> childEnvironment(bool empty)
{
    std::vector<char*> variables;
    for (char** variable = environ; !empty && *variable != nullptr; ++variable) {
        if (std::strncmp(*variable, "LD_PRELOAD=", 11) != 0 &&
            std::strncmp(*variable, "LD_AUDIT=", 9) != 0) {
            variables.push_back(*variable);
        }
    }
    variables.push_back(nullptr);
    return variables;
}

} // namespace

void Handle::reset()
{
    if (valid()) {
        close(native_);
        native_ = noHandle;
    }
}

Handle scratchFile()
{
    return owned(check(memfd_create("swapdemo-test", MFD_CLOEXEC), "memfd_create"));
}

Handle nullDeviceForReading()
{
    return openFile("/dev/null", O_RDONLY);
}

Pipe makePipe()
{
    return makePipe(0);
}

Pipe makeMessagePipe()
{
    // A pipe in packet mode.
    return makePipe(O_DIRECT);
}

std::string contents(const Handle& source)
{
    const bool seekable = lseek(source.get(), 0, SEEK_CUR) != -1;
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t count =
            seekable ? check(pread(source.get(), buffer, sizeof buffer, offset), "pread")
                     : check(read(source.get(), buffer, sizeof buffer), "read");
        if (count == 0) {
            return text;
        }
        text.append(buffer, static_cast<std::size_t>(count));
        offset += count;
    }
}

std::vector<std::string> messages(const Handle& readEnd)
{
    std::vector<std::string> writes;
    char packet[PIPE_BUF];
    while (const ssize_t count = check(read(readEnd.get(), packet, sizeof packet), "read")) {
        writes.emplace_back(packet, static_cast<std::size_t>(count));
    }
    return writes;
}

// The child starts with SIGPIPE at its default, or ignored where asked, and
// no signal blocked, whatever the test runner passed down. posix_spawn sets
// a signal to its default only where told to, and keeps one that the test
// ignores ignored, so the test ignores SIGPIPE itself while it starts a
// child that must.
Outcome runCommand(const std::vector<std::string>& command, ChildStream input, ChildStream output,
                   Options options)
{
    Pipe errors = makeMessagePipe();
    // Room, where the system allows it, for a sanitizer's report, which comes
    // in many writes, to arrive whole while the test waits for the program.
    fcntl(errors.write.get(), F_SETPIPE_SZ, 1 << 20);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [stream, to] : {std::pair{input, STDIN_FILENO}, {output, STDOUT_FILENO}}) {
        if (stream.kind == ChildStream::Closed) {
            posix_spawn_file_actions_addclose(&actions, to);
        } else if (stream.kind == ChildStream::Given) {
            posix_spawn_file_actions_adddup2(&actions, stream.handle, to);
        }
    }
    posix_spawn_file_actions_adddup2(&actions, errors.write.get(), STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    if (!options.sigpipeIgnored) {
        sigaddset(&signals, SIGPIPE);
    }
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);
    std::vector<char*> environment = childEnvironment(options.emptyEnvironment);

    struct sigaction ignore = {};
    struct sigaction before = {};
    ignore.sa_handler = SIG_IGN;
    if (options.sigpipeIgnored) {
        sigaction(SIGPIPE, &ignore, &before);
    }
    pid_t child = 0;
    const int spawnError =
        posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environment.data());
    if (options.sigpipeIgnored) {
        sigaction(SIGPIPE, &before, nullptr);
    }
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        throw std::system_error(spawnError, std::generic_category(), argv[0]);
    }

    errors.write.reset();

    std::string ending = waitForEnd(child);
    return {std::move(ending), messages(errors.read)};
}

Destination fullDevice()
{
    Destination destination;
    destination.output = openFile("/dev/full", O_WRONLY);
    destination.reason = ENOSPC;
    return destination;
}

Destination pipeWithRoomForOneLine()
{
    Pipe pipe = makePipe(O_NONBLOCK);
    // The kernel rounds the size up to a page and says what it chose.
    const int capacity = check(
        fcntl(pipe.write.get(), F_SETPIPE_SZ, static_cast<int>(firstLine.size())), "F_SETPIPE_SZ");
    const std::string filler(static_cast<std::size_t>(capacity) - firstLine.size(), '.');
    const ssize_t count = check(write(pipe.write.get(), filler.data(), filler.size()), "write");
    if (static_cast<std::size_t>(count) != filler.size()) {
        throw std::runtime_error("the pipe did not take the filler whole");
    }
    Destination destination;
    destination.output = std::move(pipe.write);
    destination.readBack = std::move(pipe.read);
    destination.filler = filler.size();
    destination.expected = firstLine;
    destination.reason = EAGAIN;
    return destination;
}

// With SIGPIPE at its default the program is ended by it, as the pipe tests
// show; ignored, the write fails.
Destination pipeWithoutReader()
{
    Destination destination;
    destination.output = makePipe().write;
    destination.options.sigpipeIgnored = true;
    destination.reason = EPIPE;
    return destination;
}

// The launcher answers close(1) with EIO, as a file system that reports a
// failed write-back only at close does.
Destination outputThatFailsToClose()
{
    Destination destination;
    destination.output = scratchFile();
    destination.readBack = owned(check(dup(destination.output.get()), "dup"));
    destination.expected = firstLine + secondLine;
    destination.launcher = emulator;
    destination.launcher.emplace_back(launcher);
    destination.launcher.emplace_back("--fail-close-of-stdout");
    destination.reason = EIO;
    return destination;
}

} // namespace platform
