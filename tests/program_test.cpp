// Runs the built swapdemo as a real process, with standard streams set up by
// the test, and checks what it writes and how it ends.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace {

const char* const program = SWAPDEMO_PROGRAM;
const char* const launcher = SWAPDEMO_LAUNCHER;
// The words that start a program of the target's machine: none where this
// machine runs it, an emulator and its options where it cannot.
const std::vector<std::string> emulator = SWAPDEMO_EMULATOR;

const std::string firstLine = "Values before swap(): mickie, minnie\n";
const std::string secondLine = "Values AFTER swap():  minnie, mickie\n";

template <typename Result> Result check(Result result, const char* what)
{
    if (result == -1) {
        throw std::system_error(errno, std::generic_category(), what);
    }
    return result;
}

// An owned descriptor, moved above 0, 1 and 2 so that handing it to the
// child can never clobber one of the child's standard streams.
class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fcntl(fd, F_DUPFD_CLOEXEC, 3))
    {
        const int dupErrno = errno;
        close(fd);
        if (fd_ == -1) {
            throw std::system_error(dupErrno, std::generic_category(), "fcntl");
        }
    }
    Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Fd& operator=(Fd&& other) noexcept
    {
        reset();
        fd_ = std::exchange(other.fd_, -1);
        return *this;
    }
    ~Fd() { reset(); }

    [[nodiscard]] int get() const { return fd_; }

    void reset()
    {
        if (fd_ != -1) {
            close(fd_);
            fd_ = -1;
        }
    }

private:
    int fd_ = -1;
};

Fd scratchFile()
{
    return Fd(check(memfd_create("swapdemo-test", MFD_CLOEXEC), "memfd_create"));
}

Fd openFile(const char* path, int flags)
{
    return Fd(check(open(path, flags | O_CLOEXEC), path));
}

// Everything in a file from its start, or everything a pipe still holds up
// to its end.
std::string contents(const Fd& source)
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

struct Pipe {
    Fd read;
    Fd write;
};

Pipe makePipe(int flags = 0)
{
    int ends[2];
    check(pipe2(ends, O_CLOEXEC | flags), "pipe2");
    return {Fd(ends[0]), Fd(ends[1])};
}

// In packet mode every write(2) comes out as a read of its own, so what a
// program writes in pieces arrives in pieces, and lines it holds back and
// writes together arrive as one.
Pipe makePacketPipe()
{
    return makePipe(O_DIRECT);
}

// The writes that reached a packet-mode pipe, once its write end is closed.
std::vector<std::string> packets(const Fd& readEnd)
{
    std::vector<std::string> writes;
    char packet[PIPE_BUF];
    while (const ssize_t count = check(read(readEnd.get(), packet, sizeof packet), "read")) {
        writes.emplace_back(packet, static_cast<std::size_t>(count));
    }
    return writes;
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

// Kills a child that is still running after ten seconds, so that a program
// blocked on its input fails the test instead of hanging it.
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

constexpr int inherited = -2;
constexpr int closed = -1;

struct Outcome {
    std::string ending;
    std::vector<std::string> errorWrites;
};

const std::vector<std::string> noWrites;

// Runs command[0], looked up on PATH, with no shell in between. Its
// standard input and output are each `inherited`, `closed` or a descriptor
// of the test's; what it writes to standard error is captured write by
// write. It starts with SIGPIPE at its default and no signal blocked,
// whatever the test runner passed down.
Outcome runCommand(const std::vector<std::string>& command, int input, int output,
                   char* const* environment = environ)
{
    Pipe errors = makePacketPipe();
    // Room, where the system allows it, for a sanitizer's report, which comes
    // in many writes, to arrive whole while the test waits for the program.
    fcntl(errors.write.get(), F_SETPIPE_SZ, 1 << 20);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [from, to] : {std::pair{input, STDIN_FILENO}, {output, STDOUT_FILENO}}) {
        if (from == closed) {
            posix_spawn_file_actions_addclose(&actions, to);
        } else if (from != inherited) {
            posix_spawn_file_actions_adddup2(&actions, from, to);
        }
    }
    posix_spawn_file_actions_adddup2(&actions, errors.write.get(), STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv;
    argv.reserve(command.size() + 1);
    for (const std::string& arg : command) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawnError =
        posix_spawnp(&child, argv[0], &actions, &attributes, argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        throw std::system_error(spawnError, std::generic_category(), argv[0]);
    }

    errors.write.reset();

    std::string ending = waitForEnd(child);
    return {std::move(ending), packets(errors.read)};
}

// A command that starts a program built here, through the emulator where
// there is one.
std::vector<std::string> startBuilt(const char* builtProgram)
{
    std::vector<std::string> command = emulator;
    command.emplace_back(builtProgram);
    return command;
}

enum class Input { Inherited, Closed, DevNull, SilentPipe };

struct Context {
    const char* name;
    std::vector<std::string> args;
    bool emptyEnvironment;
    Input input;
};

void PrintTo(const Context& context, std::ostream* out)
{
    *out << context.name;
}

class ProgramInContext : public testing::TestWithParam<Context> {};

TEST_P(ProgramInContext, WritesTheTwoLinesToAFileAndSucceeds)
{
    const Context& context = GetParam();
    const Fd devNull = openFile("/dev/null", O_RDONLY);
    // Its write end stays open for the whole run, so a read would block.
    const Pipe silentPipe = makePipe();
    int input = inherited;
    switch (context.input) {
    case Input::Inherited: input = inherited; break;
    case Input::Closed: input = closed; break;
    case Input::DevNull: input = devNull.get(); break;
    case Input::SilentPipe: input = silentPipe.read.get(); break;
    }
    std::vector<std::string> command = startBuilt(program);
    command.insert(command.end(), context.args.begin(), context.args.end());
    char* noVariables[] = {nullptr};
    const Fd output = scratchFile();

    const Outcome run =
        runCommand(command, input, output.get(), context.emptyEnvironment ? noVariables : environ);

    EXPECT_EQ(run.ending, "exited with status 0");
    EXPECT_EQ(contents(output), firstLine + secondLine);
    EXPECT_EQ(run.errorWrites, noWrites);
}

INSTANTIATE_TEST_SUITE_P(
    , ProgramInContext,
    testing::Values(Context{"plain", {}, false, Input::Inherited},
                    Context{"with_arguments",
                            {"--help", "--version", "-", "", "two words", "\xff\xfe not UTF-8"},
                            false,
                            Input::Inherited},
                    Context{"with_empty_environment", {}, true, Input::Inherited},
                    Context{"with_input_closed", {}, false, Input::Closed},
                    Context{"with_input_from_dev_null", {}, false, Input::DevNull},
                    Context{"with_input_from_silent_pipe", {}, false, Input::SilentPipe}),
    [](const testing::TestParamInfo<Context>& row) { return row.param.name; });

// Where a row of ProgramOnBrokenOutput sends the program's standard output,
// and what must have reached it by the end of the run.
struct Destination {
    Fd output;              // none: standard output is closed
    Fd readBack;            // none: nothing can be read back
    std::size_t filler = 0; // bytes put there before the run
    std::string expected;   // what must follow the filler
};

Destination closedOutput()
{
    return {};
}

Destination fullDevice()
{
    return {openFile("/dev/full", O_WRONLY), Fd(), 0, ""};
}

Destination readOnlyDescriptor()
{
    return {openFile("/dev/null", O_RDONLY), Fd(), 0, ""};
}

// A non-blocking pipe with room for exactly one line: the first goes
// through whole, and the second meets EAGAIN.
Destination pipeWithRoomForOneLine()
{
    Pipe pipe = makePipe(O_NONBLOCK);
    // The kernel rounds the size up to a page and says what it chose.
    const int capacity = check(
        fcntl(pipe.write.get(), F_SETPIPE_SZ, static_cast<int>(firstLine.size())), "F_SETPIPE_SZ");
    const std::string filler(static_cast<std::size_t>(capacity) - firstLine.size(), '.');
    const ssize_t count = check(write(pipe.write.get(), filler.data(), filler.size()), "write");
    EXPECT_EQ(static_cast<std::size_t>(count), filler.size()) << "the pipe should take the filler";
    return {std::move(pipe.write), std::move(pipe.read), filler.size(), firstLine};
}

Destination pipeWithoutReader()
{
    Pipe pipe = makePipe();
    return {std::move(pipe.write), Fd(), 0, ""};
}

Destination fileThatFailsToClose()
{
    Fd file = scratchFile();
    Fd sameFile(check(dup(file.get()), "dup"));
    return {std::move(file), std::move(sameFile), 0, firstLine + secondLine};
}

struct BrokenOutput {
    const char* name;
    Destination (*prepare)();
    const char* launchCondition; // nullptr: the program is started directly
    const char* reason;
};

void PrintTo(const BrokenOutput& broken, std::ostream* out)
{
    *out << broken.name;
}

class ProgramOnBrokenOutput : public testing::TestWithParam<BrokenOutput> {};

TEST_P(ProgramOnBrokenOutput, ReportsTheErrorOnceAndFails)
{
    const BrokenOutput& broken = GetParam();
    Destination destination = broken.prepare();
    std::vector<std::string> command = startBuilt(program);
    if (broken.launchCondition != nullptr) {
        std::vector<std::string> launch = startBuilt(launcher);
        launch.emplace_back(broken.launchCondition);
        command.insert(command.begin(), launch.begin(), launch.end());
    }
    const int output = destination.output.get() == -1 ? closed : destination.output.get();

    const Outcome run = runCommand(command, inherited, output);
    destination.output.reset();

    if (broken.launchCondition != nullptr && run.ending == "exited with status 77") {
        GTEST_SKIP() << (run.errorWrites.empty() ? "" : run.errorWrites.front());
    }
    EXPECT_EQ(run.ending, "exited with status 1");
    EXPECT_EQ(run.errorWrites, std::vector<std::string>{std::string("swapdemo: write error: ") +
                                                        broken.reason + "\n"})
        << "the error should be reported once, as one line in one write";
    if (destination.readBack.get() != -1) {
        const std::string held = contents(destination.readBack);
        EXPECT_EQ(held.substr(std::min(destination.filler, held.size())), destination.expected)
            << "what the output should hold after the " << destination.filler << " bytes before";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ProgramOnBrokenOutput,
    testing::Values(BrokenOutput{"closed", closedOutput, nullptr, "Bad file descriptor"},
                    BrokenOutput{"full_device", fullDevice, nullptr, "No space left on device"},
                    BrokenOutput{"read_only", readOnlyDescriptor, nullptr, "Bad file descriptor"},
                    BrokenOutput{"nonblocking_pipe_with_room_for_one_line", pipeWithRoomForOneLine,
                                 nullptr, "Resource temporarily unavailable"},
                    BrokenOutput{"reader_gone_with_sigpipe_ignored", pipeWithoutReader,
                                 "--ignore-sigpipe", "Broken pipe"},
                    BrokenOutput{"close_fails", fileThatFailsToClose, "--fail-close-of-stdout",
                                 "Input/output error"}),
    [](const testing::TestParamInfo<BrokenOutput>& row) { return row.param.name; });

TEST(ProgramOnPipe, SendsEachLineInAWriteOfItsOwn)
{
    Pipe lines = makePacketPipe();

    const Outcome run = runCommand(startBuilt(program), inherited, lines.write.get());
    lines.write.reset();

    EXPECT_EQ(run.ending, "exited with status 0");
    EXPECT_EQ(packets(lines.read), (std::vector<std::string>{firstLine, secondLine}))
        << "each line should leave the program in a write of its own";
}

TEST(ProgramOnPipe, IsEndedBySigpipeWhenTheReaderHasGone)
{
    Destination abandoned = pipeWithoutReader();

    const Outcome run = runCommand(startBuilt(program), inherited, abandoned.output.get());

    EXPECT_EQ(run.ending, "killed by signal 13 (Broken pipe)");
    EXPECT_EQ(run.errorWrites, noWrites);
}

} // namespace
