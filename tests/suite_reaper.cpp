// Runs the test suite under a reaper of its own and fails when the suite leaves a process running.
//
//   suite_reaper COMMAND [ARGUMENTS...]
//
// It becomes a child subreaper (or is pid 1 of a pid namespace), so every process the command's
// tests leave behind is re-parented to it rather than to init. Once a second it looks at what it
// has adopted: a process whose test (the MIREV_TEST of its environment, which CTest sets for each
// test) no longer runs is reported, naming the test, and ended with its descendants, so CTest never
// waits on a pipe such a process holds. When the command has exited, whatever is left is reported
// and ended the same way. The exit status is the command's, or 1 when it passed but left processes.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The children of pid, of all its threads.
std::vector<pid_t> childrenOf(pid_t pid)
{
    std::vector<pid_t> list;
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = ::opendir(tasks.c_str());
    if (!dir)
        return list;
    while (const dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::istringstream words(readFile(tasks + "/" + entry->d_name + "/children"));
        for (pid_t child; words >> child;)
            list.push_back(child);
    }
    ::closedir(dir);
    return list;
}

// Every descendant of pid, parents before their children.
std::vector<pid_t> descendantsOf(pid_t pid)
{
    std::vector<pid_t> list = childrenOf(pid);
    for (size_t i = 0; i < list.size() && i < 100000; ++i)
        for (pid_t child : childrenOf(list[i]))
            list.push_back(child);
    return list;
}

// The test that started pid (MIREV_TEST of its environment); empty when none is named.
std::string testOf(pid_t pid)
{
    const std::string environment = readFile("/proc/" + std::to_string(pid) + "/environ");
    std::istringstream entries(environment);
    for (std::string entry; std::getline(entries, entry, '\0');)
        if (entry.rfind("MIREV_TEST=", 0) == 0)
            return entry.substr(11);
    return {};
}

std::string commandOf(pid_t pid)
{
    std::string line = readFile("/proc/" + std::to_string(pid) + "/cmdline");
    while (!line.empty() && line.back() == '\0')
        line.pop_back();
    for (char& c : line)
        if (c == '\0')
            c = ' ';
    if (line.empty()) {
        std::string name = readFile("/proc/" + std::to_string(pid) + "/comm");
        while (!name.empty() && name.back() == '\n')
            name.pop_back();
        line = "[" + name + "]";
    }
    return line;
}

bool isZombie(pid_t pid)
{
    const std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t paren = stat.rfind(')');
    return paren == std::string::npos || paren + 2 >= stat.size() || stat[paren + 2] == 'Z';
}

// The tests running now: the processes below the command whose program is the test named in their
// environment.
std::set<std::string> runningTests(pid_t command)
{
    std::set<std::string> tests;
    for (pid_t pid : descendantsOf(command)) {
        const std::string test = testOf(pid);
        if (test.empty())
            continue;
        char exe[4096];
        const ssize_t n = ::readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), exe, sizeof exe - 1);
        if (n <= 0)
            continue;
        const std::string path(exe, size_t(n));
        const std::string base = path.substr(path.rfind('/') + 1);
        if (base == test || base == test + " (deleted)")
            tests.insert(test);
    }
    return tests;
}

int leftovers = 0;

// Reports pid, left running by its test, and ends it with its descendants.
void endLeftover(pid_t pid, const char* when)
{
    std::vector<pid_t> tree{pid};
    for (pid_t d : descendantsOf(pid))
        tree.push_back(d);
    for (pid_t p : tree) {
        if (isZombie(p))
            continue;
        const std::string test = testOf(p);
        std::fprintf(stderr, "suite_reaper: %s left running %s: pid %d: %s\n",
                     test.empty() ? "a test (no MIREV_TEST in its environment)" : test.c_str(), when, int(p),
                     commandOf(p).c_str());
        ++leftovers;
    }
    for (pid_t p : tree)
        ::kill(p, SIGKILL);
}

void reapAll(pid_t command, int& commandStatus, bool& commandDone)
{
    for (;;) {
        int status = 0;
        const pid_t pid = ::waitpid(-1, &status, WNOHANG);
        if (pid <= 0)
            return;
        if (pid == command) {
            commandStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            commandDone = true;
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: suite_reaper COMMAND [ARGUMENTS...]\n");
        return 2;
    }
    if (::getpid() != 1 && ::prctl(PR_SET_CHILD_SUBREAPER, 1) != 0) {
        std::perror("suite_reaper: PR_SET_CHILD_SUBREAPER");
        return 2;
    }
    sigset_t chld;
    sigemptyset(&chld);
    sigaddset(&chld, SIGCHLD);
    sigprocmask(SIG_BLOCK, &chld, nullptr);

    const pid_t command = ::fork();
    if (command < 0) {
        std::perror("suite_reaper: fork");
        return 2;
    }
    if (command == 0) {
        sigprocmask(SIG_UNBLOCK, &chld, nullptr);
        ::execvp(argv[1], argv + 1);
        std::fprintf(stderr, "suite_reaper: cannot run %s: %s\n", argv[1], std::strerror(errno));
        ::_exit(127);
    }
    // As pid 1 of a namespace, pass on what would end the suite.
    for (int sig : {SIGINT, SIGTERM, SIGHUP})
        std::signal(sig, [](int) {});

    int commandStatus = 0;
    bool commandDone = false;
    // An adopted process seen at the previous look with its test no longer running.
    std::set<pid_t> suspects;
    while (!commandDone) {
        timespec second{1, 0};
        ::sigtimedwait(&chld, nullptr, &second);
        reapAll(command, commandStatus, commandDone);
        if (commandDone)
            break;
        const std::set<std::string> running = runningTests(command);
        std::set<pid_t> now;
        for (pid_t pid : childrenOf(::getpid())) {
            if (pid == command || isZombie(pid))
                continue;
            const std::string test = testOf(pid);
            if (test.empty() || running.count(test))
                continue;
            // Twice in a row, so a test's last moments are not mistaken for its end.
            if (suspects.count(pid))
                endLeftover(pid, "after it ended");
            else
                now.insert(pid);
        }
        suspects = now;
    }
    // What the command ended as it finished (dbus-run-session's bus) goes on its own: a moment.
    for (int i = 0; i < 300; ++i) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        bool running = false;
        for (pid_t pid : childrenOf(::getpid()))
            running = running || !isZombie(pid);
        if (!running)
            break;
        ::usleep(10000);
    }
    for (pid_t pid : childrenOf(::getpid()))
        if (!isZombie(pid))
            endLeftover(pid, "when the suite ended");
    // Reap what was ended.
    for (int i = 0; i < 500 && !childrenOf(::getpid()).empty(); ++i) {
        while (::waitpid(-1, nullptr, WNOHANG) > 0) {
        }
        ::usleep(10000);
    }
    if (leftovers > 0)
        std::fprintf(stderr, "suite_reaper: the tests left %d process(es) running (ended above)\n", leftovers);
    if (commandStatus != 0)
        return commandStatus;
    return leftovers > 0 ? 1 : 0;
}
