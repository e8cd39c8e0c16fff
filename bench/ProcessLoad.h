// Processes of a benchmark's own that come and go, and the machine's process count meanwhile: sleeps
// started as the benchmark's children, each with a command line of its own, ended (only they) when
// their load goes.
#pragma once

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdint>
#include <deque>
#include <dirent.h>
#include <functional>
#include <memory>
#include <mutex>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace ProcessLoad {

// The processes listed in /proc now, the kernel's own threads aside: the kernel starts workers of
// its own as the load moves (thirty more while thousands of processes end at once), which no
// program started.
inline int processCount()
{
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return 0;
    int count = 0;
    while (const dirent* entry = ::readdir(proc))
        if (entry->d_name[0] >= '1' && entry->d_name[0] <= '9')
            ++count;
    ::closedir(proc);
    // The kernel's threads are kthreadd (pid 2) and its children, one file's worth of pids.
    if (FILE* children = std::fopen("/proc/2/task/2/children", "re")) {
        int pid = 0;
        --count;
        while (std::fscanf(children, "%d", &pid) == 1)
            --count;
        std::fclose(children);
    }
    return std::max(count, 0);
}

// Sleeps of an hour, oldest first. Each command line is "sleep 3600" and numbers no other sleep
// has, about `bytes` long in all (GNU sleep adds its arguments up; these add less than a
// millisecond).
class Sleeps {
public:
    explicit Sleeps(int bytes = 0)
        : bytes_(bytes)
    {
    }
    ~Sleeps() { endAll(); }
    Sleeps(const Sleeps&) = delete;
    Sleeps& operator=(const Sleeps&) = delete;

    bool add()
    {
        const uint64_t serial = nextSerial()++;
        std::vector<std::string> args{"sleep", "3600"};
        int length = 11;
        for (uint64_t k = 0; k == 0 || length < bytes_; ++k) {
            args.push_back("0.0000000000" + std::to_string(serial) + std::to_string(k));
            length += int(args.back().size()) + 1;
        }
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "sleep", nullptr, nullptr, argv.data(), environ) != 0)
            return false;
        pids_.push_back(pid);
        return true;
    }
    void endOldest()
    {
        if (pids_.empty())
            return;
        const pid_t pid = pids_.front();
        pids_.pop_front();
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
    }
    void endAll()
    {
        for (const pid_t pid : pids_)
            ::kill(pid, SIGKILL);
        for (const pid_t pid : pids_)
            ::waitpid(pid, nullptr, 0);
        pids_.clear();
    }
    int count() const { return int(pids_.size()); }
    // The oldest still running; -1 for none.
    pid_t first() const { return pids_.empty() ? -1 : pids_.front(); }

private:
    // Unique across every Sleeps of the run.
    static std::atomic<uint64_t>& nextSerial()
    {
        static std::atomic<uint64_t> serial{1};
        return serial;
    }

    int bytes_;
    std::deque<pid_t> pids_;
};

// A load that runs on a thread of its own until it goes.
class Driver {
public:
    virtual ~Driver() = default;

protected:
    void start(std::function<void()> body) { thread_ = std::thread(std::move(body)); }
    void stop()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    // Waits `seconds` or until stopped; false once stopped.
    bool wait(double seconds)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        return !wake_.wait_for(lock, std::chrono::duration<double>(seconds), [this] { return stop_; });
    }
    bool stopped()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return stop_;
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// `base` sleeps, of which the oldest `perSecond` are replaced by new ones every second.
class Churn : public Driver {
public:
    Churn(int base, int perSecond, int bytes = 0)
        : sleeps_(bytes)
    {
        for (int i = 0; i < base; ++i)
            sleeps_.add();
        start([this, perSecond] {
            const double step = 1.0 / perSecond;
            QElapsedTimer clock;
            clock.start();
            int64_t done = 0;
            while (!stopped()) {
                // On schedule whatever a spawn costs: behind, it catches up at once.
                const double due = double(done) * step - double(clock.nsecsElapsed()) / 1e9;
                if (due > 0 && !wait(due))
                    break;
                sleeps_.endOldest();
                sleeps_.add();
                ++done;
            }
        });
    }
    ~Churn() override { stop(); }

private:
    Sleeps sleeps_;
};

// Waves of `size` sleeps (command lines of about `bytes`): all started together, by a spawner per
// processor as a parallel build starts its jobs (as fast as the machine starts processes: on some,
// thousands take seconds however many start them), kept `hold` seconds, all ended, `rest` seconds
// without; a wave starts every hold + rest seconds, however long its starting and ending took.
class Waves : public Driver {
public:
    Waves(int size, double hold, double rest, int bytes = 0)
    {
        start([this, size, hold, rest, bytes] {
            const int spawners = int(std::max(1u, std::thread::hardware_concurrency()));
            QElapsedTimer clock;
            clock.start();
            for (int64_t cycle = 1; !stopped(); ++cycle) {
                std::vector<std::unique_ptr<Sleeps>> wave;
                std::vector<std::thread> starting;
                for (int s = 0; s < spawners; ++s) {
                    wave.push_back(std::make_unique<Sleeps>(bytes));
                    starting.emplace_back([this, part = wave.back().get(), count = size / spawners + (s < size % spawners)] {
                        for (int i = 0; i < count && !stopped(); ++i)
                            part->add();
                    });
                }
                for (std::thread& t : starting)
                    t.join();
                const bool go = wait(hold);
                wave.clear();
                const double due = double(cycle) * (hold + rest) - double(clock.nsecsElapsed()) / 1e9;
                if (!go || !wait(std::max(0.0, due)))
                    break;
            }
        });
    }
    ~Waves() override { stop(); }
};

} // namespace ProcessLoad
