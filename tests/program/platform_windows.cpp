// The program tests' view of Windows: handles, pipes and CreateProcessW.
// Proven under Wine, which maps the build machine's / to drive Z:.

#include "platform.h"

#include <windows.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace platform {

namespace {

std::system_error lastError(const char* what)
{
    return {static_cast<int>(GetLastError()), std::system_category(), what};
}

HANDLE check(HANDLE handle, const char* what)
{
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        throw lastError(what);
    }
    return handle;
}

void check(BOOL succeeded, const char* what)
{
    if (succeeded == FALSE) {
        throw lastError(what);
    }
}

std::wstring wide(const std::string& text)
{
    if (text.empty()) {
        return {};
    }
    const int size =
        MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring converted(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), converted.data(),
                        size);
    return converted;
}

Handle openFile(const wchar_t* path, DWORD access)
{
    return Handle(check(CreateFileW(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr),
                        "CreateFileW"));
}

// A named pipe, the only kind that Windows lets the test choose the mode
// of, with one client already connected as its write end.
Pipe makeNamedPipe(DWORD mode, DWORD size)
{
    static unsigned count = 0;
    const std::wstring name = L"\\\\.\\pipe\\swapdemo-test-" +
                              std::to_wstring(GetCurrentProcessId()) + L"-" +
                              std::to_wstring(++count);
    Handle read(
        check(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, mode, 1, size, size, 0, nullptr),
              "CreateNamedPipeW"));
    Handle write(check(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr),
                       "CreateFileW"));
    return {std::move(read), std::move(write)};
}

// Quoted as the C runtime's parser of a command line reads it back: in
// double quotes, with each quote and the backslashes before one escaped.
void appendQuoted(std::wstring& line, const std::wstring& arg)
{
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

// A copy of a standard stream for the child to inherit, protected from
// closing where the original is; none where the child's stream is closed.
// The test's own handles are not inheritable, so the child gets only these.
Handle inheritable(ChildStream stream, DWORD standard)
{
    HANDLE source = nullptr;
    switch (stream.kind) {
    case ChildStream::Inherited: source = GetStdHandle(standard); break;
    case ChildStream::Closed: return {};
    case ChildStream::Given: source = stream.handle; break;
    }
    if (source == nullptr || source == INVALID_HANDLE_VALUE) {
        return {};
    }
    HANDLE copy = nullptr;
    check(DuplicateHandle(GetCurrentProcess(), source, GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS),
          "DuplicateHandle");
    Handle owned(copy);
    DWORD flags = 0;
    check(GetHandleInformation(source, &flags), "GetHandleInformation");
    check(SetHandleInformation(copy, HANDLE_FLAG_PROTECT_FROM_CLOSE,
                               flags & HANDLE_FLAG_PROTECT_FROM_CLOSE),
          "SetHandleInformation");
    return owned;
}

} // namespace

// Closed even where it is protected from closing, as a test may make it.
void Handle::reset()
{
    if (valid()) {
        SetHandleInformation(native_, HANDLE_FLAG_PROTECT_FROM_CLOSE, 0);
        CloseHandle(native_);
        native_ = noHandle;
    }
}

Handle scratchFile()
{
    wchar_t directory[MAX_PATH + 1];
    wchar_t path[MAX_PATH + 1];
    if (GetTempPathW(MAX_PATH + 1, directory) == 0 ||
        GetTempFileNameW(directory, L"swd", 0, path) == 0) {
        throw lastError("GetTempFileNameW");
    }
    return Handle(check(CreateFileW(path, GENERIC_READ | GENERIC_WRITE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr),
                        "CreateFileW"));
}

Handle nullDeviceForReading()
{
    return openFile(L"NUL", GENERIC_READ);
}

Pipe makePipe()
{
    HANDLE read = nullptr;
    HANDLE write = nullptr;
    check(CreatePipe(&read, &write, nullptr, 0), "CreatePipe");
    return {Handle(read), Handle(write)};
}

Pipe makeMessagePipe()
{
    return makeNamedPipe(PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1 << 16);
}

std::string contents(const Handle& source)
{
    const bool seekable = GetFileType(source.get()) == FILE_TYPE_DISK;
    std::string text;
    char buffer[4096];
    for (;;) {
        OVERLAPPED at = {};
        at.Offset = static_cast<DWORD>(text.size());
        DWORD count = 0;
        if (ReadFile(source.get(), buffer, sizeof buffer, &count, seekable ? &at : nullptr) ==
            FALSE) {
            const DWORD error = GetLastError();
            if (error == ERROR_BROKEN_PIPE || error == ERROR_HANDLE_EOF) {
                return text;
            }
            throw lastError("ReadFile");
        }
        if (count == 0) {
            return text;
        }
        text.append(buffer, count);
    }
}

std::vector<std::string> messages(const Handle& readEnd)
{
    std::vector<std::string> writes;
    char message[1 << 16];
    for (;;) {
        DWORD count = 0;
        if (ReadFile(readEnd.get(), message, sizeof message, &count, nullptr) == FALSE) {
            if (GetLastError() == ERROR_BROKEN_PIPE) {
                return writes;
            }
            throw lastError("ReadFile");
        }
        writes.emplace_back(message, count);
    }
}

// The child's standard handles are given in its STARTUPINFO: a null one is
// a closed stream to the C runtime, which then fails every write to it.
// Input, then output, as the standard streams are numbered, and as the POSIX
// side has them.
// NOLINTNEXTLINE(bugprone-easily-swappable-parameters)
Outcome runCommand(const std::vector<std::string>& command, ChildStream input, ChildStream output,
                   Options options)
{
    Pipe errors = makeMessagePipe();
    Handle childInput = inheritable(input, STD_INPUT_HANDLE);
    Handle childOutput = inheritable(output, STD_OUTPUT_HANDLE);
    Handle childErrors = inheritable(given(errors.write), STD_ERROR_HANDLE);
    errors.write.reset();

    std::wstring commandLine;
    for (const std::string& arg : command) {
        if (!commandLine.empty()) {
            commandLine += L' ';
        }
        appendQuoted(commandLine, wide(arg));
    }
    wchar_t noVariables[] = {L'\0', L'\0'};

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = childInput.get();
    startup.hStdOutput = childOutput.get();
    startup.hStdError = childErrors.get();
    PROCESS_INFORMATION process = {};
    check(CreateProcessW(wide(command.front()).c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                         CREATE_UNICODE_ENVIRONMENT,
                         options.emptyEnvironment ? noVariables : nullptr, nullptr, &startup,
                         &process),
          "CreateProcessW");
    const Handle child(process.hProcess);
    CloseHandle(process.hThread);
    // Only the child's copies may stay open, or the test would wait for
    // the end of its error pipe for ever.
    childInput.reset();
    childOutput.reset();
    childErrors.reset();

    std::string ending;
    if (WaitForSingleObject(child.get(), 10000) == WAIT_TIMEOUT) {
        TerminateProcess(child.get(), 1);
        WaitForSingleObject(child.get(), INFINITE);
        ending = "still running after 10 s";
    } else {
        DWORD status = 0;
        check(GetExitCodeProcess(child.get(), &status), "GetExitCodeProcess");
        ending = "exited with status " + std::to_string(status);
    }
    return {std::move(ending), messages(errors.read)};
}

// Windows has no device that is always full; Wine reaches Linux's /dev/full
// through drive Z:.
Destination fullDevice()
{
    Destination destination;
    destination.output = openFile(L"Z:\\dev\\full", GENERIC_WRITE);
    destination.reason = ENOSPC;
    return destination;
}

// On Windows a full pipe in no-wait mode takes nothing and says so with
// success, which Microsoft's C runtime reports as ENOSPC; under Wine the
// write fails, and Wine's C runtime reports EINVAL. Only a reason is
// required, then; what reached the pipe shows that the first line did.
Destination pipeWithRoomForOneLine()
{
    const auto size = static_cast<DWORD>(firstLine.size());
    Pipe pipe = makeNamedPipe(PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, size);
    // A pipe's mode is each end's own.
    DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
    check(SetNamedPipeHandleState(pipe.write.get(), &mode, nullptr, nullptr),
          "SetNamedPipeHandleState");
    Destination destination;
    destination.output = std::move(pipe.write);
    destination.readBack = std::move(pipe.read);
    destination.expected = firstLine;
    return destination;
}

// Windows has no SIGPIPE: a write to a pipe whose reader has gone fails with
// ERROR_NO_DATA, which Wine's C runtime reports as EINVAL and Microsoft's
// maps by a table of its own, so that only a reason is required.
Destination pipeWithoutReader()
{
    Destination destination;
    destination.output = makePipe().write;
    return destination;
}

// A handle protected from closing: the child inherits it so, and its
// CloseHandle fails, as a close that reports a failed write-back does.
Destination outputThatFailsToClose()
{
    Destination destination;
    destination.output = scratchFile();
    HANDLE readBack = nullptr;
    check(DuplicateHandle(GetCurrentProcess(), destination.output.get(), GetCurrentProcess(),
                          &readBack, 0, FALSE, DUPLICATE_SAME_ACCESS),
          "DuplicateHandle");
    destination.readBack = Handle(readBack);
    check(SetHandleInformation(destination.output.get(), HANDLE_FLAG_PROTECT_FROM_CLOSE,
                               HANDLE_FLAG_PROTECT_FROM_CLOSE),
          "SetHandleInformation");
    destination.expected = firstLine + secondLine;
    destination.reason = EBADF;
    return destination;
}

} // namespace platform
