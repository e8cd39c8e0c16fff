// Ticker: a function called every period on a thread of its own, so that a timer that only starts
// work elsewhere does not wake the window's thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

class Ticker {
public:
    // `tick` runs on the ticker's thread, one call at a time.
    explicit Ticker(std::function<void()> tick);
    ~Ticker();
    Ticker(const Ticker&) = delete;
    Ticker& operator=(const Ticker&) = delete;

    // (Re)starts: the first tick comes one period from now. Ticks missed while one ran are dropped.
    void start(std::chrono::milliseconds period);
    // No tick starts after it returns, and none is running.
    void stop();
    // The period while running; none when stopped.
    std::optional<std::chrono::milliseconds> period() const;

private:
    void run(std::chrono::milliseconds period, unsigned generation);

    std::function<void()> tick_;
    mutable std::mutex lock_;
    std::condition_variable wake_;
    std::thread thread_;
    std::optional<std::chrono::milliseconds> period_;
    unsigned generation_ = 0;   // moves on at every start and stop: a loop of an older one ends
};
