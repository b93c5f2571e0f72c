// A module for the runner's test that writes back what it is handed: each
// argument in brackets, then the variable SWAPDEMO_PROBE; and exits with a
// status of its own, 42.
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv)
{
    for (int i = 0; i < argc; ++i) {
        std::printf("[%s]", argv[i]);
    }
    const char* probe = std::getenv("SWAPDEMO_PROBE");
    std::printf("%s\n", probe != nullptr ? probe : "(unset)");
    return 42;
}
