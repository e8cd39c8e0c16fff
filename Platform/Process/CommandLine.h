// A process's command line, kept as the UTF-8 the kernel gives.
#pragma once

#include <QByteArray>
#include <QLatin1StringView>
#include <QString>
#include <QStringView>

#include <memory>
#include <mutex>

// A process's arguments joined by single blanks, as UTF-8 bytes. A wave of thousands of new
// processes brings kilobytes of command line each, and most are only ever looked at for a word or
// two: the text is made the first time something asks for it, and kept. Where every byte is ASCII
// the bytes read as the text does, and visit() hands them over as they are. Copies share the bytes
// and the text; any thread.
class CommandLine {
public:
    CommandLine() = default;
    CommandLine(const QString& text);   // NOLINT: a command known as text is one
    CommandLine(const char* text);      // NOLINT: UTF-8
    static CommandLine fromUtf8(QByteArray bytes);
    // The same, from one who has looked at every byte already.
    static CommandLine fromUtf8(QByteArray bytes, bool ascii);

    const QByteArray& utf8() const;
    const QString& text() const;
    bool isEmpty() const { return !d_ || d_->bytes.isEmpty(); }
    // Every byte ASCII.
    bool isAscii() const { return !d_ || d_->ascii; }

    // Calls f with a view of the text: of the bytes where they are ASCII, of the text otherwise.
    template <typename F>
    decltype(auto) visit(F&& f) const
    {
        if (isAscii())
            return f(QLatin1StringView(utf8()));
        return f(QStringView(text()));
    }

    // Whether it reads as `other`; ASCII bytes are compared as they are.
    bool is(QStringView other) const;

    friend bool operator==(const CommandLine& a, const CommandLine& b);
    friend bool operator!=(const CommandLine& a, const CommandLine& b) { return !(a == b); }

private:
    struct Data {
        QByteArray bytes;
        bool ascii = true;
        // Made once, by whichever thread asks first.
        std::once_flag once;
        QString text;
    };
    explicit CommandLine(std::shared_ptr<Data> d);
    std::shared_ptr<Data> d_;
};

size_t qHash(const CommandLine& command, size_t seed = 0);
