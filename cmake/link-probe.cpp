// What a static PIE must get right by itself before main, which configure
// links and runs to tell whether one works here: its own constructor, the C
// library's indirect functions and, where the target has exceptions, the
// C++ runtime's unwinder, which must find its tables in a relocated binary.
// It writes through stdio: <iostream> alone costs half a second to compile
// when optimised.

#include <cstdio>

struct LineBuffered {
    int status = std::setvbuf(stdout, nullptr, _IOLBF, 0);
} lineBuffered;

int main()
{
    char line[8];
    if (lineBuffered.status != 0 || std::snprintf(line, sizeof line, "%s", "") != 0) {
        return 1;
    }
#ifdef __cpp_exceptions
    try {
        throw 1;
    } catch (int) {
    }
#endif
    return std::puts(line) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}
