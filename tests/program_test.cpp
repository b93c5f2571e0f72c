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

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

const char* const program = SWAPDEMO_PROGRAM;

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

    int get() const { return fd_; }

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

std::string contents(const Fd& file)
{
    std::string text;
    char buffer[4096];
    for (off_t offset = 0;;) {
        const ssize_t count = check(pread(file.get(), buffer, sizeof buffer, offset), "pread");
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
    std::string errors;
};

// Starts the program with no shell in between. Its standard input and
// output are each `inherited`, `closed` or a descriptor of the test's;
// its standard error is captured. It starts with SIGPIPE at its default and
// no signal blocked, whatever the test runner passed down.
Outcome runProgram(int input, int output, const std::vector<std::string>& args = {},
                   char* const* environment = environ)
{
    const Fd errors = scratchFile();

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (const auto& [from, to] : {std::pair{input, STDIN_FILENO}, {output, STDOUT_FILENO}}) {
        if (from == closed) {
            posix_spawn_file_actions_addclose(&actions, to);
        } else if (from != inherited) {
            posix_spawn_file_actions_adddup2(&actions, from, to);
        }
    }
    posix_spawn_file_actions_adddup2(&actions, errors.get(), STDERR_FILENO);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t signals;
    sigemptyset(&signals);
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<char*> argv{const_cast<char*>(program)};
    for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
    }
    argv.push_back(nullptr);

    pid_t child = 0;
    const int spawnError =
        posix_spawn(&child, program, &actions, &attributes, argv.data(), environment);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (spawnError != 0) {
        throw std::system_error(spawnError, std::generic_category(), program);
    }

    std::string ending = waitForEnd(child);
    return {std::move(ending), contents(errors)};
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
    char* noVariables[] = {nullptr};
    const Fd output = scratchFile();

    const Outcome run = runProgram(input, output.get(), context.args,
                                   context.emptyEnvironment ? noVariables : environ);

    EXPECT_EQ(run.ending, "exited with status 0");
    EXPECT_EQ(contents(output), firstLine + secondLine);
    EXPECT_EQ(run.errors, "");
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

struct BrokenOutput {
    const char* name;
    const char* path; // nullptr: standard output is closed
    int flags;
    const char* reason;
};

void PrintTo(const BrokenOutput& broken, std::ostream* out)
{
    *out << broken.name;
}

class ProgramOnBrokenOutput : public testing::TestWithParam<BrokenOutput> {};

TEST_P(ProgramOnBrokenOutput, ReportsTheWriteErrorAndFails)
{
    const BrokenOutput& broken = GetParam();
    Fd target;
    if (broken.path) {
        target = openFile(broken.path, broken.flags);
    }

    const Outcome run = runProgram(inherited, broken.path ? target.get() : closed);

    EXPECT_EQ(run.ending, "exited with status 1");
    EXPECT_EQ(run.errors, std::string("swapdemo: write error: ") + broken.reason + "\n");
}

INSTANTIATE_TEST_SUITE_P(
    , ProgramOnBrokenOutput,
    testing::Values(BrokenOutput{"closed", nullptr, 0, "Bad file descriptor"},
                    BrokenOutput{"full_device", "/dev/full", O_WRONLY, "No space left on device"},
                    BrokenOutput{"read_only", "/dev/null", O_RDONLY, "Bad file descriptor"}),
    [](const testing::TestParamInfo<BrokenOutput>& row) { return row.param.name; });

TEST(ProgramOnPipe, SendsEachLineInAWriteOfItsOwn)
{
    // In packet mode every write(2) comes out as a read of its own, so lines
    // held back and written together at exit show up as one.
    Pipe packets = makePipe(O_DIRECT);

    const Outcome run = runProgram(inherited, packets.write.get());
    packets.write.reset();

    EXPECT_EQ(run.ending, "exited with status 0");
    std::vector<std::string> writes;
    char packet[PIPE_BUF];
    while (const ssize_t count = check(read(packets.read.get(), packet, sizeof packet), "read")) {
        writes.emplace_back(packet, static_cast<std::size_t>(count));
    }
    EXPECT_EQ(writes, (std::vector<std::string>{firstLine, secondLine}))
        << "each line should leave the program in a write of its own";
}

TEST(ProgramOnPipe, IsEndedBySigpipeWhenTheReaderHasGone)
{
    Pipe abandoned = makePipe();
    abandoned.read.reset();

    const Outcome run = runProgram(inherited, abandoned.write.get());

    EXPECT_EQ(run.ending, "killed by signal 13 (Broken pipe)");
    EXPECT_EQ(run.errors, "");
}

} // namespace
