// One line on standard error.
#include "Platform/Self/StandardError.h"

#include <cstdio>

namespace StandardError {

void say(const QString& text)
{
    const QByteArray line = "mirev: " + text.toLocal8Bit() + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
    std::fflush(stderr);
}

} // namespace StandardError
