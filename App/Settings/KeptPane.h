// The kept-running tab: the command lines the user keeps running, each with Remove.
#pragma once

#include <QFontMetrics>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QWidget>

class Monitor;
class QVBoxLayout;

// Lists the keep list, read again each time the tab is shown and after each removal. Remove takes
// the command line off the list and asks the monitor for a new sample.
class KeptPane : public QWidget {
    Q_OBJECT
public:
    explicit KeptPane(Monitor* monitor, QWidget* parent = nullptr);

    // Ascending by UTF-8 bytes (code point order), no repeats.
    static QStringList sorted(const QSet<QString>& commands);
    // The command line on at most two lines of `width`, cut in the middle when longer.
    static QString twoLines(const QString& command, const QFontMetrics& metrics, int width);

    QStringList kept() const { return kept_; }
    void remove(const QString& command);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void read();

    QPointer<Monitor> monitor_;
    QStringList kept_;
    QVBoxLayout* rows_;
    QWidget* group_;
};
