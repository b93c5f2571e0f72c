// swapdemo: prints two player names, exchanges them, and prints them again.

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>

using namespace std;

// Copies through a temporary instead of an arithmetic or XOR exchange: that
// cannot overflow at the extremes, and it still works when a and b are the
// same integer.
void mySwap(int32_t& a, int32_t& b)
{
    int32_t tmp = a;
    a = b;
    b = tmp;
}

// The line is built whole before it is written: cerr is unbuffered, and the
// line should reach a shared terminal or log in one piece.
static void reportWriteError(int writeErrno)
{
    string message = "swapdemo: write error";
    if (writeErrno != 0) {
        message += ": ";
        message += strerror(writeErrno);
    }
    message += '\n';
    cerr << message;
}

// A file system that writes back later (NFS, for one) may accept every write
// and report the failure only when the descriptor is closed, so the output is
// safe only once stdout, through which cout writes, has closed cleanly. cout
// is detached first because the library flushes it again at exit, and a
// closed stdout must not be touched.
static bool closeStandardOutput()
{
    cout.rdbuf(nullptr);
    return fclose(stdout) == 0;
}

int main()
{
    string playerA = "mickie";
    string playerB = "minnie";

    // endl rather than '\n': a reader on a pipe gets each line the moment it
    // is complete, not both at exit.
    cout << "Values before swap(): " << playerA << ", " << playerB << endl;
    swap(playerA, playerB);
    cout << "Values AFTER swap():  " << playerA << ", " << playerB << endl;

    // A closed descriptor or a full disk must not pass for success. Once a
    // write has failed the stream attempts no more, so errno still holds the
    // reason; a stream that has failed is not closed, so it is reported once.
    if (!cout || !closeStandardOutput()) {
        reportWriteError(errno);
        return 1;
    }
    return 0;
}
