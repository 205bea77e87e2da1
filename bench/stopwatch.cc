// Runs one program and writes to REPORT how long it took, from just before
// it starts to just after it ends, and what it used:
//     stopwatch REPORT PROGRAM [ARGUMENT]...
// REPORT gets one line, "WALL USER SYSTEM PEAK": wall nanoseconds, user and
// system microseconds, and the peak resident memory in KiB.  The status is
// the program's (128 and the signal's number when a signal ended it; 127
// when it could not be started).
//
// The program runs where the stopwatch runs: bench/run keeps itself, and
// so both of them, on one processor for the length of a row.
//
// bench/run builds it static and small, so that the clock starts after its
// own start-up and the program's peak is its own: a child forked from a
// larger timer (GNU time) carries that timer's resident pages into its peak.
#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

static long long now_ns()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000000000LL + t.tv_nsec;
}

static char* put_number(char* at, long long n)
{
    char digits[24];
    int i = 0;
    do {
        digits[i++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (i > 0)
        *at++ = digits[--i];
    return at;
}

static void say(const char* text)
{
    // Nothing more to do when even standard error is gone.
    (void)!write(2, text, strlen(text));
}

static long long microseconds(const timeval& t)
{
    return t.tv_sec * 1000000LL + t.tv_usec;
}

int main(int argc, char** argv)
{
    if (argc < 3) {
        say("usage: stopwatch REPORT PROGRAM [ARGUMENT]...\n");
        return 2;
    }
    int report = open(argv[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (report < 0) {
        say("stopwatch: cannot open the report\n");
        return 2;
    }
    long long start = now_ns();
    pid_t child = fork();
    if (child < 0) {
        say("stopwatch: cannot fork\n");
        return 2;
    }
    if (child == 0) {
        execvp(argv[2], argv + 2);
        say("stopwatch: cannot run ");
        say(argv[2]);
        say("\n");
        _exit(127);
    }
    int status;
    rusage used;
    while (wait4(child, &status, 0, &used) < 0) {
        if (errno != EINTR) {
            say("stopwatch: cannot wait for the program\n");
            return 2;
        }
    }
    long long wall = now_ns() - start;
    char line[128];
    char* at = put_number(line, wall);
    *at++ = ' ';
    at = put_number(at, microseconds(used.ru_utime));
    *at++ = ' ';
    at = put_number(at, microseconds(used.ru_stime));
    *at++ = ' ';
    at = put_number(at, used.ru_maxrss);
    *at++ = '\n';
    if (write(report, line, at - line) != at - line) {
        say("stopwatch: cannot write the report\n");
        return 2;
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
