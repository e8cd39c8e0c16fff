// The usage-sharing switch and today's report preview.
#include "App/Settings/UsageRow.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Switch.h"
#include "App/Settings/SettingsForm.h"
#include "Core/Report/Usage.h"

#include <QDateTime>
#include <QFutureWatcher>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

// Records the usage-sharing choice from a switch and opens or closes a report text under a link.
// preview_ is the whole state: empty means closed, a value means open, and showPreview derives the
// link's words and the text from it. Opening runs build_ on a pool thread and returns through a
// QFutureWatcher, so the text appears only when the result is ready.
UsageRow::UsageRow(bool on, Preview preview, QWidget* parent)
    : QWidget(parent)
    , build_(std::move(preview))
{
    if (!build_)
        build_ = [] { return Usage::preview(QDateTime::currentDateTime()); };
    auto* rows = new QVBoxLayout(this);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(4);
    switch_ = new Switch;
    switch_->setChecked(on);
    // Connected after setChecked, so showing the stored choice does not write it again.
    connect(switch_, &Switch::toggled, this, [this](bool value) {
        Usage::setOn(value, QDateTime::currentDateTime());
        emit onChanged(value);
    });
    rows->addWidget(SettingsForm::switchRow(QStringLiteral("Share anonymous usage counts"), switch_, this));
    rows->addWidget(SettingsForm::note(QStringLiteral("Once a day: how many findings appeared, how many you fixed, "
                                                      "whether Mirev is still running. Never a process name, a "
                                                      "command or a path. It tells us what to build next."),
                                       this));
    link_ = new QPushButton(this);
    link_->setFlat(true);
    link_->setCursor(Qt::PointingHandCursor);
    link_->setForegroundRole(QPalette::Link);
    link_->setStyleSheet(QStringLiteral("QPushButton { border: none; padding: 0; text-align: left; color: palette(link); }"));
    connect(link_, &QPushButton::clicked, this, &UsageRow::linkClicked);
    rows->addWidget(link_, 0, Qt::AlignLeft);
    text_ = new QLabel(this);
    text_->setFont(RVFont::rvMono());
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    text_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    text_->setWordWrap(true);
    rows->addWidget(text_);
    showPreview();
}

bool UsageRow::on() const
{
    return switch_->isChecked();
}

void UsageRow::linkClicked()
{
    // Closing drops the text, so the next opening builds a new report instead of showing an old
    // one.
    if (preview_) {
        preview_.reset();
        showPreview();
        return;
    }
    QPointer<UsageRow> self(this);
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcher<QString>::finished, this, [self, watcher] {
        watcher->deleteLater();
        if (!self)
            return;
        self->preview_ = watcher->result();
        self->showPreview();
    });
    // Set after the connection, so a build that ends at once is still noticed. build_ runs away
    // from the main thread, so a preview passed in must not touch widgets.
    watcher->setFuture(QtConcurrent::run(build_));
}

void UsageRow::showPreview()
{
    // Tests whether there is a value, not whether it has text: an empty report still counts as
    // open and the link says "Hide".
    link_->setText(preview_ ? QStringLiteral("Hide") : QStringLiteral("See today's report"));
    text_->setText(preview_.value_or(QString()));
    text_->setVisible(preview_.has_value());
}
