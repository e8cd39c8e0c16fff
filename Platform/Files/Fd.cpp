// An open file descriptor, closed when its holder goes.
#include "Platform/Files/Fd.h"

#include <utility>

#include <unistd.h>

Fd::Fd(Fd&& other) noexcept
    : fd_(std::exchange(other.fd_, -1))
{
}

Fd& Fd::operator=(Fd&& other) noexcept
{
    if (this != &other) {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

Fd::~Fd()
{
    if (fd_ >= 0)
        ::close(fd_);
}
