// What the program tests need of the system to run the built program with
// standard streams of their choosing: files, devices and pipes to hand it,
// and a way to start it and see how it ended. POSIX systems give these as
// descriptors and posix_spawn (platform_posix.cpp), Windows as handles and
// CreateProcessW (platform_windows.cpp); the tests see only this.

#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace platform {

#ifdef _WIN32
using NativeHandle = void*;
inline constexpr NativeHandle noHandle = nullptr;
// A text stream on Windows ends its lines as the C runtime writes them in
// text mode, which standard output and standard error are in.
inline constexpr const char* lineEnding = "\r\n";
inline constexpr const char* directorySeparators = "\\/";
inline constexpr char pathListSeparator = ';';
#else
using NativeHandle = int;
inline constexpr NativeHandle noHandle = -1;
inline constexpr const char* lineEnding = "\n";
inline constexpr const char* directorySeparators = "/";
inline constexpr char pathListSeparator = ':';
#endif

inline const std::string firstLine =
    std::string("Values before swap(): mickie, minnie") + lineEnding;
inline const std::string secondLine =
    std::string("Values AFTER swap():  minnie, mickie") + lineEnding;

// An owned descriptor or handle, closed when it is reset or destroyed. One
// that holds none is not valid.
class Handle {
public:
    Handle() = default;
    explicit Handle(NativeHandle native) : native_(native) {}
    Handle(Handle&& other) noexcept : native_(std::exchange(other.native_, noHandle)) {}
    Handle& operator=(Handle&& other) noexcept
    {
        reset();
        native_ = std::exchange(other.native_, noHandle);
        return *this;
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() { reset(); }

    [[nodiscard]] bool valid() const { return native_ != noHandle; }
    [[nodiscard]] NativeHandle get() const { return native_; }
    // Closes it, as each system closes its own.
    void reset();

private:
    NativeHandle native_ = noHandle;
};

struct Pipe {
    Handle read;
    Handle write;
};

// A file that is read back from its start and gone once its handles are.
Handle scratchFile();
// The null device, opened for reading only.
Handle nullDeviceForReading();
// A pipe whose ends block.
Pipe makePipe();
// A pipe in which every write comes out as a read of its own, so that what
// a program writes in pieces arrives in pieces, and lines it holds back and
// writes together arrive as one.
Pipe makeMessagePipe();

// Everything in a file from its start, or everything a pipe still holds up
// to its end.
std::string contents(const Handle& source);
// The writes that reached a message pipe, once its write end is closed.
std::vector<std::string> messages(const Handle& readEnd);

// What a child is given as a standard stream: the test's own, none at all,
// or one of the test's handles.
struct ChildStream {
    enum Kind { Inherited, Closed, Given } kind;
    NativeHandle handle;
};
inline constexpr ChildStream inherited{ChildStream::Inherited, {}};
inline constexpr ChildStream closed{ChildStream::Closed, {}};
inline ChildStream given(const Handle& handle)
{
    return {ChildStream::Given, handle.get()};
}

struct Options {
    bool emptyEnvironment = false;
    bool sigpipeIgnored = false; // POSIX only: SIGPIPE ignored, as some daemons start children
};

struct Outcome {
    std::string ending;                   // "exited with status 0", say
    std::vector<std::string> errorWrites; // what reached standard error, write by write
};

// Runs command[0], looked up on PATH, with the arguments after it and no
// shell in between, and waits for it: ten seconds at most, after which it
// is killed, so that a program blocked on its input fails the test instead
// of hanging it. Its standard error is a message pipe of the test's.
Outcome runCommand(const std::vector<std::string>& command, ChildStream input, ChildStream output,
                   Options options = {});

// Where a run sends the program's standard output, set up in a way that
// makes writing or closing it fail, and what must have reached it. Each
// system's own ways are here; the tests add those that are the same on all.
struct Destination {
    Handle output;                     // not valid: standard output is closed
    Handle readBack;                   // not valid: nothing can be read back
    std::size_t filler = 0;            // bytes put there before the run
    std::string expected;              // what must follow the filler
    std::vector<std::string> launcher; // words that start the program instead
    Options options;
    int reason = 0; // the errno whose description the program reports; 0: any
};

// A device that refuses every write for want of space.
Destination fullDevice();
// A non-blocking pipe with room for exactly the first line: it goes through
// whole, and the second finds the pipe full.
Destination pipeWithRoomForOneLine();
Destination pipeWithoutReader();
// A file that takes both lines and then fails to close.
Destination outputThatFailsToClose();

} // namespace platform
