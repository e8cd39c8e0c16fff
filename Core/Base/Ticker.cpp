/*
 * Calls a function at a fixed period on a thread that start() creates and stop() joins. Both raise
 * a generation counter under the mutex, and a loop ends once the counter differs from the number
 * it was started with.
 */
#include "Core/Base/Ticker.h"

Ticker::Ticker(std::function<void()> tick)
    : tick_(std::move(tick))
{
}

Ticker::~Ticker()
{
    stop();
}

void Ticker::start(std::chrono::milliseconds period)
{
    stop();
    std::lock_guard<std::mutex> locked(lock_);
    period_ = std::max(period, std::chrono::milliseconds(1));
    thread_ = std::thread(&Ticker::run, this, *period_, generation_);
}

void Ticker::stop()
{
    {
        std::lock_guard<std::mutex> locked(lock_);
        ++generation_;
        period_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable())
        thread_.join();
}

std::optional<std::chrono::milliseconds> Ticker::period() const
{
    std::lock_guard<std::mutex> locked(lock_);
    return period_;
}

void Ticker::run(std::chrono::milliseconds period, unsigned generation)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point due = Clock::now() + period;
    for (;;) {
        {
            std::unique_lock<std::mutex> locked(lock_);
            if (wake_.wait_until(locked, due, [&] { return generation_ != generation; }))
                return;
        }
        tick_();
        // Behind by more than a period (a long tick, a suspended machine): the next is a period on.
        due += period;
        // With a 100 ms period, a tick due at 0 that ends at 250 moves due to 100, which has
        // passed, so the next comes at 350.
        if (const Clock::time_point now = Clock::now(); due <= now)
            due = now + period;
    }
}
