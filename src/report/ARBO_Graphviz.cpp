/*
 * Runs dot as a child process and collects its standard output through a pipe. The order matters:
 * the parent closes its write end before reading, reads to the end of the stream and only then
 * waits for the child, so a picture larger than the pipe's buffer cannot block both sides.
 */
#include "report/ARBO_Graphviz.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

extern char** environ;

ARBO_DotRun ARBO_runDot(const std::string& format, const std::string& file) {
    ARBO_DotRun run;
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        run.step = ARBO_DotRun::Step::NoPipe;
        run.error = errno;
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copy on standard output open across exec, while O_CLOEXEC closes the
    // original pipe ends in the child.
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::string type = "-T" + format;
    std::string input = file;
    std::vector<char*> argv = {const_cast<char*>("dot"), type.data(), input.data(), nullptr};
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, "dot", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (spawned != 0) {
        ::close(pipeFds[0]);
        run.step = ARBO_DotRun::Step::NotStarted;
        return run;
    }
    char chunk[65536];
    bool readOk = true;
    for (;;) {
        const ssize_t n = ::read(pipeFds[0], chunk, sizeof chunk);
        if (n > 0) run.picture.append(chunk, static_cast<std::size_t>(n));
        else if (n == 0) break;
        else if (errno != EINTR) {
            readOk = false;
            break;
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A read error, a signal or a non-zero exit all count as Failed, even if part of a picture
    // arrived.
    run.step = readOk && WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ARBO_DotRun::Step::Drew : ARBO_DotRun::Step::Failed;
    return run;
}
