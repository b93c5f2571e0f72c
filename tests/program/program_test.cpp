// Runs the built swapdemo as a real process, with standard streams set up by
// the test, and checks what it writes and how it ends.

#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace platform;

// The variable that names the swapdemo to test as the tests run: a file,
// or else words split at white space, as a shell splits an unquoted
// $SWAPDEMO, which may start it through an emulator, Wine or node.
const char* const programVariable = "SWAPDEMO";

// A relative path means one from where the command was typed, as with any
// program that takes a path: the shell's PWD, which CTest passes on while
// it starts each test in a directory of its own.
std::string fromWhereTyped(const std::string& path)
{
    namespace fs = std::filesystem;
    const char* const typedIn = std::getenv("PWD");
    if (path.find_first_of(directorySeparators) == std::string::npos || typedIn == nullptr ||
        !fs::path(typedIn).is_absolute() || fs::path(path).is_absolute()) {
        return path;
    }
    return (fs::path(typedIn) / path).string();
}

std::vector<std::string> wordsToStartTheProgram()
{
    const char* const given = std::getenv(programVariable);
    if (given == nullptr) {
        return SWAPDEMO_DEFAULT_COMMAND;
    }
    if (const std::string whole = fromWhereTyped(given); std::filesystem::is_regular_file(whole)) {
        return {whole};
    }
    std::vector<std::string> words;
    std::istringstream split(given);
    for (std::string word; split >> word;) {
        words.push_back(word.front() == '-' ? word : fromWhereTyped(word));
    }
    return words;
}

const std::vector<std::string> program = wordsToStartTheProgram();

// Whether SWAPDEMO_TEST_STRICT, set to anything, asks that no test skip for
// want of what this machine could have.
bool strictTesting()
{
    const char* const strict = std::getenv("SWAPDEMO_TEST_STRICT");
    return strict != nullptr && *strict != '\0';
}

// The file that a word of the command names: the word itself where it has
// a directory in it, or else the first file of that name on PATH, as the
// system looks a program up.
std::filesystem::path fileNamedBy(const std::string& word)
{
    namespace fs = std::filesystem;
    const char* const searched = std::getenv("PATH");
    if (word.find_first_of(directorySeparators) != std::string::npos || searched == nullptr) {
        return word;
    }
    std::istringstream directories(searched);
    for (std::string directory; std::getline(directories, directory, pathListSeparator);) {
        if (fs::is_regular_file(fs::path(directory) / word)) {
            return fs::path(directory) / word;
        }
    }
    return word;
}

// Whether a word names node, or a script whose #! line runs node, as
// swapdemo.wasm's runner is.
bool namesNode(const std::string& word)
{
    const std::filesystem::path file = fileNamedBy(word);
    if (file.stem() == "node" || file.stem() == "nodejs") {
        return true;
    }
    std::ifstream script(file);
    std::string firstLine;
    std::getline(script, firstLine);
    const std::string node = "node";
    return firstLine.rfind("#!", 0) == 0 && firstLine.size() >= node.size() &&
           firstLine.compare(firstLine.size() - node.size(), node.size(), node) == 0;
}

// Whether it is swapdemo.wasm under node, which shows the program less of
// its surroundings than a system shows a native program.
const bool underNode = std::any_of(program.begin(), program.end(), namesNode);

// The other tests need a program to start, and wait for this one, which
// says once why there is none: the command is empty, its program cannot be
// started, or a file that a later word names (the program that an emulator
// or node is to run) is not there.
TEST(ProgramUnderTest, Starts)
{
    std::string words;
    for (const std::string& word : program) {
        words += (words.empty() ? "" : " ") + word;
    }
    const char* const value = std::getenv(programVariable);
    ASSERT_FALSE(value != nullptr && *value == '\0')
        << programVariable << " is empty, so it names no program to test";
    // Each way of naming it says what was tried, whole, so that a path with a
    // space in it is never shown in pieces.
    std::string named =
        "The tests' own swapdemo, \"" + words + "\" (" + programVariable + " is not set),";
    if (value != nullptr && std::string(value).find_first_of(" \t\n") == std::string::npos) {
        named = std::string(programVariable) + " names \"" + value + "\"" +
                (words == value ? "" : " (" + words + ")") + ", which";
    } else if (value != nullptr) {
        named = std::string(programVariable) + " names \"" + value +
                "\", which is no file (tried " + fromWhereTyped(value) +
                ") and, split at white space as a shell splits it,";
    }
    std::cout << "The program under test: " << words << "\n";
    for (std::size_t i = 1; i < program.size(); ++i) {
        const std::string& word = program[i];
        ASSERT_TRUE(word.find_first_of(directorySeparators) == std::string::npos ||
                    word.front() == '-' || std::filesystem::exists(word))
            << named << " names " << word << ", which is not there";
    }
    const Handle output = scratchFile();
    try {
        runCommand(program, closed, given(output));
    } catch (const std::exception& error) {
        FAIL() << named << " cannot be started here: " << error.what();
    }
}

const std::vector<std::string> noWrites;

enum class Input { Inherited, Closed, NullDevice, SilentPipe };

struct Context {
    const char* name;
    std::vector<std::string> args;
    bool emptyEnvironment;
    Input input;
};

// GoogleTest's printers call these from templates whose bodies clangd skips
// in the headers it has read before, so that only the attribute keeps clangd
// from taking them for unused.
[[maybe_unused]] void PrintTo(const Context& context, std::ostream* out)
{
    *out << context.name;
}

class ProgramInContext : public testing::TestWithParam<Context> {};

TEST_P(ProgramInContext, WritesTheTwoLinesToAFileAndSucceeds)
{
    const Context& context = GetParam();
    const Handle nullDevice = nullDeviceForReading();
    // Its write end stays open for the whole run, so a read would block.
    const Pipe silentPipe = makePipe();
    ChildStream input = inherited;
    switch (context.input) {
    case Input::Inherited: input = inherited; break;
    case Input::Closed: input = closed; break;
    case Input::NullDevice: input = given(nullDevice); break;
    case Input::SilentPipe: input = given(silentPipe.read); break;
    }
    std::vector<std::string> command = program;
    command.insert(command.end(), context.args.begin(), context.args.end());
    const Handle output = scratchFile();

    const Outcome run = runCommand(command, input, given(output), {context.emptyEnvironment});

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
                    Context{"with_input_from_dev_null", {}, false, Input::NullDevice},
                    Context{"with_input_from_silent_pipe", {}, false, Input::SilentPipe}),
    [](const testing::TestParamInfo<Context>& row) { return row.param.name; });

Destination closedOutput()
{
    Destination destination;
    destination.reason = EBADF;
    return destination;
}

// A descriptor open for reading only; Windows' C runtime, too, reports the
// access that a handle lacks as EBADF.
Destination readOnlyOutput()
{
    Destination destination;
    destination.output = nullDeviceForReading();
    destination.reason = EBADF;
    return destination;
}

struct BrokenOutput {
    const char* name;
    Destination (*prepare)();
    const char* hiddenByNode = nullptr; // why node keeps it from the program, if it does
};

[[maybe_unused]] void PrintTo(const BrokenOutput& broken, std::ostream* out)
{
    *out << broken.name;
}

class ProgramOnBrokenOutput : public testing::TestWithParam<BrokenOutput> {};

// The program's C library's description of an error, which each C library
// words its own way: this one's, as the program is built with it, except
// where swapdemo.wasm's wasi-libc words it as musl does.
std::string describe(int error)
{
    if (underNode && error == EIO) {
        return "I/O error";
    }
    return std::strerror(error);
}

// The one write that the program must make on standard error. Where any
// reason will do, the one that the program gave stands in the line, if it
// gave one.
std::vector<std::string> expectedErrorWrites(const Destination& destination, const Outcome& run)
{
    const std::string header = "swapdemo: write error: ";
    std::string reason = destination.reason != 0 ? describe(destination.reason) : "";
    if (destination.reason == 0 && run.errorWrites.size() == 1) {
        const std::string& line = run.errorWrites.front();
        const std::size_t end = line.size() - std::min(line.size(), std::strlen(lineEnding));
        if (line.compare(0, header.size(), header) == 0 && end > header.size()) {
            reason = line.substr(header.size(), end - header.size());
        }
    }
    return {header + (reason.empty() ? "<a reason>" : reason) + lineEnding};
}

TEST_P(ProgramOnBrokenOutput, ReportsTheErrorOnceAndFails)
{
    if (underNode && GetParam().hiddenByNode != nullptr) {
        GTEST_SKIP() << GetParam().hiddenByNode;
    }
    Destination destination = GetParam().prepare();
    std::vector<std::string> command = destination.launcher;
    command.insert(command.end(), program.begin(), program.end());
    const ChildStream output = destination.output.valid() ? given(destination.output) : closed;

    const Outcome run = runCommand(command, inherited, output, destination.options);
    destination.output.reset();

    // The launcher says so where it cannot set up its condition here: under
    // qemu-user, always, and where it was built without libseccomp, which a
    // machine that should lack nothing (SWAPDEMO_TEST_STRICT) does not skip.
    if (!destination.launcher.empty() && run.ending == "exited with status 77") {
        const std::string reason = run.errorWrites.empty() ? "" : run.errorWrites.front();
        if (SWAPDEMO_LAUNCHER_LACKS_SECCOMP != 0 && strictTesting()) {
            FAIL() << reason << "and SWAPDEMO_TEST_STRICT asks that every test tell";
        }
        GTEST_SKIP() << reason;
    }
    EXPECT_EQ(run.ending, "exited with status 1");
    EXPECT_EQ(run.errorWrites, expectedErrorWrites(destination, run))
        << "the error should be reported once, as one line in one write";
    if (destination.readBack.valid()) {
        const std::string held = contents(destination.readBack);
        EXPECT_EQ(held.substr(std::min(destination.filler, held.size())), destination.expected)
            << "what the output should hold after the " << destination.filler << " bytes before";
    }
}

INSTANTIATE_TEST_SUITE_P(
    , ProgramOnBrokenOutput,
    testing::Values(BrokenOutput{"closed", closedOutput,
                                 "node opens /dev/null on a standard stream that is closed when "
                                 "it starts, so the program cannot see that its output is gone"},
                    BrokenOutput{"full_device", fullDevice},
                    BrokenOutput{"read_only", readOnlyOutput},
                    BrokenOutput{"nonblocking_pipe_with_room_for_one_line", pipeWithRoomForOneLine},
                    BrokenOutput{"reader_gone", pipeWithoutReader},
                    BrokenOutput{"close_fails", outputThatFailsToClose}),
    [](const testing::TestParamInfo<BrokenOutput>& row) { return row.param.name; });

TEST(ProgramOnPipe, SendsEachLineInAWriteOfItsOwn)
{
    Pipe lines = makeMessagePipe();

    const Outcome run = runCommand(program, inherited, given(lines.write));
    lines.write.reset();

    EXPECT_EQ(run.ending, "exited with status 0");
    EXPECT_EQ(messages(lines.read), (std::vector<std::string>{firstLine, secondLine}))
        << "each line should leave the program in a write of its own";
}

#ifndef _WIN32
TEST(ProgramOnPipe, IsEndedBySigpipeWhenTheReaderHasGone)
{
    if (underNode) {
        GTEST_SKIP() << "node ignores SIGPIPE, so the program sees EPIPE, reports it and exits 1";
    }
    Destination abandoned = pipeWithoutReader();

    const Outcome run = runCommand(program, inherited, given(abandoned.output));

    EXPECT_EQ(run.ending, "killed by signal 13 (Broken pipe)");
    EXPECT_EQ(run.errorWrites, noWrites);
}
#endif

} // namespace
