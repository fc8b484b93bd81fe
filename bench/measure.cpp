// One run of a command, measured as GNU time measures it but to the microsecond: the
// child's user and system CPU time, its minor page faults (GNU time's %R) and its peak
// resident memory in KiB (%M), from wait4. The command runs in DIR with standard output
// into OUT; one line "USER_US SYS_US MINOR_FAULTS MAX_RSS_KIB STATUS" goes to standard output.
//   bench-measure DIR OUT COMMAND [ARG...]
#include <errno.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>

namespace {

long long micros(const timeval& t) {
    return static_cast<long long>(t.tv_sec) * 1000000 + t.tv_usec;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr, "usage: bench-measure DIR OUT COMMAND [ARG...]\n");
        return 2;
    }
    pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        return 1;
    }
    if (pid == 0) {
        int out = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (chdir(argv[1]) != 0 || out < 0 || dup2(out, STDOUT_FILENO) < 0) {
            std::perror(argv[1]);
            _exit(127);
        }
        execv(argv[3], argv + 3);
        std::perror(argv[3]);
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            std::perror("wait4");
            return 1;
        }
    }
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    std::printf("%lld %lld %ld %ld %d\n", micros(usage.ru_utime), micros(usage.ru_stime),
                usage.ru_minflt, usage.ru_maxrss, code);
    return 0;
}
