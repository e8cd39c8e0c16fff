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
        std::function<void(const QString& folder)> reveal; // by default the file manager's
    };

    explicit AboutPane(Services services = {}, QWidget* parent = nullptr);

    // The first part of the privacy sentence followed by the second.
    static QString privacySentence(bool available, bool shareUsage);

    bool shareUsage() const { return shareUsage_; }
    QLabel* sentence() const { return sentence_; }
    UsageRow* usageRow() const { return usageRow_; }
    QPushButton* showLogs() const { return showLogs_; }
    // Makes the log folder and reveals it.
    void revealLogs();

private:
    Services services_;
    bool available_;
    bool shareUsage_;
    QLabel* sentence_;
    UsageRow* usageRow_ = nullptr;
    QPushButton* showLogs_;
};
