// A stand-in for the user's service manager that tests copy to a file named "systemd" and start.
//
//   systemd COMMANDS_FILE READY_FILE
//
// COMMANDS_FILE holds one program a line, its arguments separated by tabs. Words before the program
// of the form NAME=VALUE are set in its environment, and a program named without a slash is looked
// up on PATH (that environment's), as env, a shell or a launcher starts a program by its bare name.
// It leaves its starter at once (the starter's exit makes init its parent, as init is the real
// manager's parent), runs in a session of its own (so in a process group of its own, whose id is
// its pid), becomes a child subreaper, and starts each program through a short-lived
// intermediate process, so the program is adopted by it the way a desktop launcher's double fork
// or a closed terminal leaves a program with the real manager. It then writes its own pid and the
// programs' pids, one a line, to READY_FILE (whole, by a rename) and reaps its children until a
// signal ends it. Once adopted, the manager and each program take SIGKILL as their parent-death
// signal, so none outlives what adopted it.
#include <cerrno>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// NAME=VALUE: an equals sign with no slash before it.
bool isAssignment(const char* word)
{
    const size_t name = std::strcspn(word, "=/");
    return name > 0 && word[name] == '=';
}

// Waits until the process that adopted this one has replaced from, then ends with that adopter.
bool followAdopter(pid_t from)
{
    for (int i = 0; i < 10000 && ::getppid() == from; ++i)
        ::usleep(1000);
    const pid_t adopter = ::getppid();
    if (adopter == from)
        return false;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    return ::getppid() == adopter;
}

// Starts argv through an intermediate process that exits at once; the program's pid.
pid_t startAdopted(std::vector<char*> argv)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return -1;
    argv.push_back(nullptr);
    const pid_t intermediate = ::fork();
    if (intermediate == 0) {
        ::close(fds[0]);
        const pid_t self = ::getpid();
        const pid_t program = ::fork();
        if (program == 0) {
            ::close(fds[1]);
            if (!followAdopter(self))
                ::_exit(127);
            char** program = argv.data();
            for (; *program && isAssignment(*program); ++program)
                ::putenv(*program);
            if (!*program)
                ::_exit(127);
            ::execvp(program[0], program);
            ::_exit(127);
        }
        (void)!::write(fds[1], &program, sizeof program);
        ::_exit(0);
    }
    ::close(fds[1]);
    pid_t program = -1;
    if (intermediate < 0 || ::read(fds[0], &program, sizeof program) != sizeof program)
        program = -1;
    ::close(fds[0]);
    if (intermediate > 0)
        ::waitpid(intermediate, nullptr, 0);
    return program;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    std::vector<std::vector<std::string>> commands;
    std::ifstream list(argv[1]);
    for (std::string line; std::getline(list, line);) {
        std::vector<std::string> words;
        std::istringstream fields(line);
        for (std::string word; std::getline(fields, word, '\t');)
            words.push_back(word);
        if (!words.empty())
            commands.push_back(words);
    }
    const std::string ready = argv[2];

    const pid_t starter = ::getpid();
    const pid_t manager = ::fork();
    if (manager != 0)
        return manager < 0 ? 1 : 0;
    if (!followAdopter(starter))
        return 1;
    // A session of its own with no controlling terminal, as the real manager runs: what it starts
    // never shares the terminal a test may have been started from.
    if (::setsid() < 0)
        return 1;

    ::prctl(PR_SET_CHILD_SUBREAPER, 1);
    std::string pids = std::to_string(::getpid()) + "\n";
    for (std::vector<std::string>& words : commands) {
        std::vector<char*> command;
        for (std::string& word : words)
            command.push_back(word.data());
        pids += std::to_string(startAdopted(command)) + "\n";
    }

    const std::string partial = ready + ".part";
    const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        return 1;
    (void)!::write(fd, pids.data(), pids.size());
    ::close(fd);
    std::rename(partial.c_str(), ready.c_str());

    for (;;) {
        if (::wait(nullptr) < 0 && errno == ECHILD)
            ::sleep(1);
    }
}
