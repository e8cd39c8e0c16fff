// The about tab: version, updates, the log folder and the privacy sentence.
#include "App/Settings/AboutPane.h"

#include "App/Design/BetaBadge.h"
#include "App/Design/DesignSystem.h"
#include "App/Design/Divider.h"
#include "App/Design/Symbols.h"
#include "App/Panel/Feedback.h"
#include "App/Panel/PanelParts.h"
#include "App/Settings/SettingsForm.h"
#include "Core/Base/Background.h"
#include "Core/Log/Log.h"
#include "Core/Report/Usage.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Desktop/SettingsTool.h"
#include "Platform/Files/Folders.h"

#include <QDesktopServices>
#include <QDir>
#include <QHBoxLayout>
#include <QPointer>
#include <QLabel>
#include <QPushButton>
#include <QThreadPool>
#include <QUrl>
#include <QVBoxLayout>

// Fills in whatever the services leave out, then builds the form. The defaults come first because
// the path label, the failure note and the privacy sentence are all made from them. Whether usage
// counts are available and switched on is read once here; later changes arrive through the usage
// row.
AboutPane::AboutPane(Services services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
    , available_(services_.available.value_or(Usage::available()))
    , shareUsage_(Usage::isOn())
{
    // The default way to open the folder has two steps: the file manager is tried first, and only
    // if that fails is another application looked for. A reveal passed in by the caller replaces
    // both steps.
    if (!services_.reveal)
        services_.reveal = [](const QString& folder, std::function<void()> failed) {
            // The folder and the callback are captured by value, as these steps may run after
            // revealLogs has returned.
            FileManager::reveal(folder, [folder, failed] {
                // Without a file manager's service, the application set to open folders; with none,
                // opening the folder would do nothing at all.
                Background::run(QThreadPool::globalInstance(), qApp, [] { return FileManager::folderOpener(); },
                                [folder, failed](const QString& opener) {
                                    // An empty opener is tested first, so openUrl is not even
                                    // tried without an application for folders. Either failure
                                    // ends in the one callback that brings up the note.
                                    if (opener.isEmpty() || !QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
                                        failed();
                                });
            });
        };
    feedbackPlace_ = Feedback::place(services_.feedbackFolder.isEmpty() ? Folders::desktop() : services_.feedbackFolder);
    if (services_.logFolder.isEmpty())
        services_.logFolder = Log::dir();
    auto* form = SettingsForm::fill(this);

    form->addSection();
    auto* version = new QWidget;
    auto* versionLine = new QHBoxLayout(version);
    versionLine->setContentsMargins(0, 0, 0, 0);
    versionLine->addWidget(new QLabel(QStringLiteral("Version"), version));
    versionLine->addStretch(1);
    versionLine->addWidget(new BetaBadge(version));
    form->addRow(version);

    form->addSection(QStringLiteral("Privacy"));
    auto* logs = new QWidget;
    auto* logsRow = new QVBoxLayout(logs);
    logsRow->setContentsMargins(0, 0, 0, 0);
    auto* logsLine = new QHBoxLayout;
    logsRow->addLayout(logsLine);
    auto* folder = new QLabel(logs);
    folder->setPixmap(Symbols::pixmap(QStringLiteral("folder"), 18, RVColor::secondary(palette()),
                                      devicePixelRatioF()));
    logsLine->addWidget(folder, 0, Qt::AlignVCenter);
    auto* column = new QVBoxLayout;
    column->setSpacing(1);
    column->addWidget(new QLabel(QStringLiteral("Logs stay on this ") + PlatformWords::computer()
                                     + QStringLiteral(" — kept 14 days"),
                                 logs));
    // A long path is cut in its middle to the room beside the button, the whole of it in the tooltip.
    auto* path = new PanelParts::CutLabel(Folders::display(services_.logFolder) + QLatin1Char('/'), Qt::ElideMiddle, logs);
    path->setObjectName(QStringLiteral("logFolder"));
    path->setFont(RVFont::rvMono());
    path->setForegroundRole(QPalette::PlaceholderText);
    column->addWidget(path);
    // The stretch gives this column the spare width and leaves the button at its own size, so it
    // is the path that is cut when room runs short.
    logsLine->addLayout(column, 1);
    showLogs_ = new QPushButton(QStringLiteral("Show logs in ") + PlatformWords::fileManager(), logs);
    connect(showLogs_, &QPushButton::clicked, this, &AboutPane::revealLogs);
    logsLine->addWidget(showLogs_, 0, Qt::AlignVCenter);
    // Under the row it speaks of, shown only after a Show logs that opened nothing.
    revealFailed_ = SettingsForm::note(noFileManager(Folders::display(services_.logFolder)), logs);
    revealFailed_->setObjectName(QStringLiteral("revealFailed"));
    revealFailed_->hide();
    logsRow->addWidget(revealFailed_);
    form->addRow(logs);

    sentence_ = SettingsForm::note(privacySentence(available_, shareUsage_, feedbackPlace_));
    form->addRow(sentence_);
    // Without usage counts there is no row and no switch, and the sentence keeps the text it was
    // built with.
    if (available_) {
        usageRow_ = new UsageRow(shareUsage_, services_.preview);
        // The sentence depends on the switch, so it is written again at each change; otherwise it
        // would go on describing the earlier choice.
        connect(usageRow_, &UsageRow::onChanged, this, [this](bool on) {
            shareUsage_ = on;
            sentence_->setText(privacySentence(available_, shareUsage_, feedbackPlace_));
        });
        form->addRow(usageRow_);
    }
}

// The counts are mentioned only when they are both available and switched on. If the switch is on
// but counts are not available, the text is still "Nothing leaves".
QString AboutPane::privacySentence(bool available, bool shareUsage, const QString& feedbackPlace)
{
    const QString first = available && shareUsage
        ? QStringLiteral("Only the daily counts below leave this ") + PlatformWords::computer() + QLatin1Char('.')
        : QStringLiteral("Nothing leaves this ") + PlatformWords::computer() + QLatin1Char('.');
    return first + QStringLiteral(" Send feedback… zips these logs to ") + feedbackPlace
        + QStringLiteral(", and you decide whether to send it.");
}

// Adds the closing slash itself, so the folder has to be passed without one.
QString AboutPane::noFileManager(const QString& logFolder)
{
    return QStringLiteral("No file manager is set up to open folders, so nothing opened. The logs are in ") + logFolder
        + QStringLiteral("/.");
}

// Opens the log folder, and shows the note under the row if that fails. The outcome may come
// later, so the callback holds a guarded pointer and does nothing once the pane is gone.
void AboutPane::revealLogs()
{
    const QString folder = services_.logFolder;
    Folders::makePrivate(folder);
    // Hidden before each attempt, so that a note from an earlier failure does not stay beside a
    // folder that has now opened.
    revealFailed_->hide();
    services_.reveal(folder, [self = QPointer<AboutPane>(this)] {
        if (self)
            self->revealFailed_->show();
    });
}
