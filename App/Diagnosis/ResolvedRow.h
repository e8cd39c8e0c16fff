// ResolvedRow: a finding the user fixed from the diagnosis page, struck through with its result line,
// or marked amber when the fix did not go through.
#pragma once

#include "Core/Diagnosis/Finding.h"
#include "Core/Monitor/Snapshot.h"

#include <QString>
#include <QWidget>

class ResolvedRow : public QWidget {
    Q_OBJECT
public:
    ResolvedRow(const Finding& f, const QString& line, const Snapshot& snap, QWidget* parent = nullptr);

    const Finding& finding() const { return f_; }
    QString line() const { return line_; }
    // Whether the line tells of a fix that went through (tick, struck-through name).
    bool done() const { return done_; }
    QString name() const { return name_; }

    // The line cut in its middle to fit `width` pixels of `font`.
    static QString shown(const QString& line, const QFont& font, int width);

private:
    Finding f_;
    QString line_;
    QString name_;
    bool done_;
};
