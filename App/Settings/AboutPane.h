// The about tab: the version, the update options, where the logs stay, and usage sharing.
#pragma once

#include "App/Settings/UsageRow.h"

#include <QWidget>

#include <optional>

class QLabel;
class QPushButton;

// Shows the version and the log folder, says what leaves the computer, and where a usage-report
// site is configured hosts the usage row.
class AboutPane : public QWidget {
    Q_OBJECT
public:
    struct Services {
        std::optional<bool> available;              // by default Usage::available()
        UsageRow::Preview preview;                  // by default today's report
        // Shows the folder in the file manager, or calls `failed` (later, on this thread) when
        // nothing could; by default the file manager's, else the application set to open folders.
        std::function<void(const QString& folder, std::function<void()> failed)> reveal;
        QString feedbackFolder;                     // by default the Desktop, else the home folder
        QString logFolder;                          // by default the log's
    };

    explicit AboutPane(Services services = {}, QWidget* parent = nullptr);

    // The first part of the privacy sentence followed by the second, which says where Send
    // feedback… puts the archive ("your Desktop", "your home folder").
    static QString privacySentence(bool available, bool shareUsage, const QString& feedbackPlace);
    // "No file manager is set up …": shown when Show logs could open nothing.
    static QString noFileManager(const QString& logFolder);

    bool shareUsage() const { return shareUsage_; }
    QLabel* sentence() const { return sentence_; }
    UsageRow* usageRow() const { return usageRow_; }
    QPushButton* showLogs() const { return showLogs_; }
    // The line under the logs row after a Show logs that opened nothing; hidden until then.
    QLabel* revealFailed() const { return revealFailed_; }
    // Makes the log folder and reveals it.
    void revealLogs();

private:
    Services services_;
    bool available_;
    bool shareUsage_;
    QLabel* sentence_;
    UsageRow* usageRow_ = nullptr;
    QPushButton* showLogs_;
    QLabel* revealFailed_;
    QString feedbackPlace_;
};
