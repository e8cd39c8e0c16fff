// Updates: the version that ran last, and the updater the settings show (none on Linux).
#include "App/Shell/Updates.h"

#include "App/Design/DesignSystem.h"
#include "Core/Log.h"
#include "Platform/AppInfo.h"
#include "Platform/UserDefaults.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

namespace Updates {

namespace {

// The version that ran last, in the settings.
const QString lastRunVersionKey = QStringLiteral("lastRunVersion");

} // namespace

// Returns null, which makes an UpdatesRow built with its default argument hide itself.
Updater* controller()
{
    // No updater exists on Linux, so there is nothing to start whatever the feed says.
    return nullptr;
}

std::optional<QString> updatedFrom()
{
    // noteRun() overwrites the stored version, so a second call in the same process would compare
    // the current version with itself and find nothing. The static keeps the first answer for
    // later callers.
    static const std::optional<QString> from = noteRun(AppInfo::version());
    return from;
}

std::optional<QString> noteRun(const QString& current, const EventSink& log)
{
    // Read before the write below, which replaces the only record of the earlier version.
    const std::optional<QString> previous = UserDefaults::text(lastRunVersionKey);
    UserDefaults::setText(lastRunVersionKey, current);
    // With "1.2" stored and "1.3" running, this passes and "1.2" is returned; the next run of
    // "1.3" finds its own version and returns nothing.
    if (!previous || *previous == current)
        return std::nullopt;
    const QJsonObject fields { { QStringLiteral("from"), *previous }, { QStringLiteral("to"), current } };
    Log::to(log, QStringLiteral("updated"), fields);
    return previous;
}

} // namespace Updates

UpdatesRow::UpdatesRow(Updater* updater, QWidget* parent)
    : QWidget(parent)
    , updater_(updater)
{
    // Returns before a layout or connection exists, so caption_ stays null. The code below uses
    // updater_ unchecked and relies on this exit.
    if (!updater_) {
        hide();
        return;
    }
    auto* form = new QFormLayout(this);
    form->setContentsMargins(0, 0, 0, 0);
    auto* content = new QVBoxLayout;
    content->setSpacing(4);
    auto* options = new QHBoxLayout;
    options->setSpacing(12);
    auto* automatic = new QCheckBox(QStringLiteral("Check daily"), this);
    // Both boxes take their state before the signals are connected, so showing the current options
    // does not write them back to the updater.
    automatic->setChecked(updater_->automaticallyChecks());
    auto* install = new QCheckBox(QStringLiteral("Install by itself"), this);
    install->setChecked(updater_->automaticallyDownloads());
    auto* check = new QPushButton(QStringLiteral("Check for Updates…"), this);
    options->addWidget(automatic);
    options->addWidget(install);
    options->addWidget(check);
    options->addStretch();
    caption_ = new QLabel(caption(install->isChecked()), this);
    caption_->setFont(RVFont::rvCaption());
    caption_->setForegroundRole(QPalette::PlaceholderText);
    content->addLayout(options);
    content->addWidget(caption_);
    form->addRow(QStringLiteral("Updates"), content);

    // The row does not own the updater, which must outlive it. With this as the context, the
    // connections end when the row is destroyed.
    connect(automatic, &QCheckBox::toggled, this, [this](bool on) { updater_->setAutomaticallyChecks(on); });
    // The caption depends on this option alone, so it is replaced here at each toggle.
    connect(install, &QCheckBox::toggled, this, [this](bool on) {
        updater_->setAutomaticallyDownloads(on);
        caption_->setText(caption(on));
    });
    connect(check, &QPushButton::clicked, this, [this] { updater_->checkForUpdates(); });
}

QString UpdatesRow::caption(bool install)
{
    return install ? QStringLiteral("A new version installs at the next quit; the panel says so afterwards.")
                   : QStringLiteral("A new version waits for you to click Check for Updates…");
}
