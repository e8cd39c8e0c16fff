// Test support: a look at processes without the powers of root.
#pragma once

#include <thread>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

// Runs `work` on a thread of its own whose effective capabilities are dropped (root's included),
// so that a process that closed its open files to its user (undumpable) is as closed to it as to
// an ordinary user. The test's other threads keep theirs.
template <typename Work>
auto withoutCapabilities(Work work)
{
    decltype(work()) result{};
    std::thread worker([&] {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (::syscall(SYS_capget, &header, data) == 0) {
            data[0].effective = data[1].effective = 0;
            ::syscall(SYS_capset, &header, data);
        }
        result = work();
    });
    worker.join();
    return result;
}
