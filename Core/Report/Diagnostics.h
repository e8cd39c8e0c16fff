// Crash and hang reports as log events, and the feedback archive.
#pragma once

#include "Core/Log/Log.h"
#include "Platform/Self/DiagnosticSource.h"

#include <QDateTime>
#include <QException>
#include <QJsonObject>
#include <QString>

#include <functional>
#include <string>

// The failure of a feedback archive; description() is a sentence for the user.
class FeedbackError : public QException {
public:
    explicit FeedbackError(QString description);
    QString description() const { return description_; }
    const char* what() const noexcept override { return utf8_.c_str(); }
    void raise() const override { throw *this; }
    FeedbackError* clone() const override { return new FeedbackError(*this); }

private:
    QString description_;
    std::string utf8_;
};

// Turns crash and hang reports into "crash" and "hang" events, and builds the feedback archive.
class Diagnostics {
public:
    using EventSink = Log::Sink;

    static Diagnostics& shared();

    // Subscribes to the platform's reports (Mirev's own records on Linux). Once, on the main
    // thread, at launch.
    void start();
    void start(DiagnosticSource& source);

    // For each payload in order: a "crash" event per crash ("signal", "exception": -1 when the
    // report has none; "version"; "reason": "" when none), then a "hang" event per hang
    // ("seconds").
    static void didReceive(const QList<DiagnosticPayload>& payloads, const EventSink& log = {});

    // Builds "Mirev-feedback-<Unix seconds>.zip" in `folder`, replacing one of that name, and
    // returns its path. Its one top folder holds "logs" (a copy of the log folder, when there is
    // one), "crashes" (the crash and hang records whose names begin with "Mirev") and "about.txt".
    // Staged in a private temporary folder; symbolic links are stored as links, never followed.
    // Throws FeedbackError when a folder cannot be created or copied, "about.txt" cannot be written
    // or the archive cannot be written.
    static QString makeFeedbackBundle(const QString& folder, const QDateTime& now);

    // "Mirev <version> · Linux <operating system>\n"; "?" for a missing version.
    static QString aboutLine(const QString& version, const QString& system);

private:
    Diagnostics() = default;
};
