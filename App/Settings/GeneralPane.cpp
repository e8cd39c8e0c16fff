// The general tab: the login item through the autostart entry, the notification permission.
#include "App/Settings/GeneralPane.h"

#include "App/Design/DesignSystem.h"
#include "App/Design/Switch.h"
#include "App/Design/Symbols.h"
#include "App/Settings/SettingsForm.h"
#include "App/Settings/SettingsTexts.h"
#include "Core/Monitor/MonitorAlerts.h"
#include "Platform/Base/PlatformWords.h"
#include "Platform/Desktop/LoginItem.h"
#include "Platform/Desktop/Notifications.h"
#include "Platform/Desktop/SettingsTool.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// A notification server on the session bus reads as allowed, none as denied.
void readFromBus(QObject* context, std::function<void(GeneralPane::Permission)> done)
{
    // Only granted becomes allowed. An undetermined answer from the bus reads as denied, so with
    // this default reader notDetermined does not come up, and the row with Allow alerts needs a
    // readPermission passed in from outside.
    DBusNotifications::readOnce(context, [done](Notifications::Permission permission) {
        done(permission == Notifications::Permission::granted ? GeneralPane::Permission::allowed
                                                              : GeneralPane::Permission::denied);
    });
}

// The icon is drawn once, for the parent's palette and pixel ratio at this moment. Later answers
// rebuild the rows and so draw it again.
QWidget* symbolLabel(const QString& symbol, const QString& text, QWidget* parent)
{
    auto* label = new QWidget(parent);
    auto* line = new QHBoxLayout(label);
    line->setContentsMargins(0, 0, 0, 0);
    auto* icon = new QLabel(label);
    icon->setPixmap(Symbols::pixmap(symbol, 16, RVColor::primary(parent->palette()), parent->devicePixelRatioF()));
    line->addWidget(icon);
    line->addWidget(new QLabel(text, label));
    line->addStretch(1);
    return label;
}
}

// Fills in the empty services first, because building the rows already calls loginEnabled. The
// permission is not asked for here: the section starts in its waiting state, and showEvent starts
// the first read.
GeneralPane::GeneralPane(Services services, QWidget* parent)
    : QWidget(parent)
    , services_(std::move(services))
{
    if (!services_.loginEnabled)
        services_.loginEnabled = [] { return LoginItem::enabled(); };
    if (!services_.setLogin)
        services_.setLogin = [](bool on, QString* error) { return LoginItem::setEnabled(on, error); };
    if (!services_.readPermission)
        services_.readPermission = readFromBus;
    // Must follow the readPermission default, which it copies. Without a way to ask, Allow alerts
    // then just reads the state again.
    if (!services_.requestPermission)
        services_.requestPermission = services_.readPermission;
    if (!services_.hasSettingsTool)
        services_.hasSettingsTool = [] { return !SettingsTool::notificationsCommand().isEmpty(); };
    if (!services_.openSettingsTool)
        services_.openSettingsTool = [] { SettingsTool::openNotifications(); };

    auto* form = SettingsForm::fill(this);

    form->addSection();
    auto* loginRow = new QWidget;
    auto* loginRows = new QVBoxLayout(loginRow);
    loginRows->setContentsMargins(0, 0, 0, 0);
    login_ = new Switch;
    // Set before the connection below, so showing the stored state does not run loginToggled and
    // write the login item back.
    login_->setChecked(services_.loginEnabled());
    connect(login_, &Switch::toggled, this, &GeneralPane::loginToggled);
    loginRows->addWidget(SettingsForm::switchRow(QStringLiteral("Open Mirev at login"), login_, loginRow));
    loginError_ = new QLabel(loginRow);
    loginError_->setFont(RVFont::rvCallout());
    loginError_->setWordWrap(true);
    QPalette palette = loginError_->palette();
    // The local palette hides the widget's function of that name, hence this->. The colour is
    // resolved against the pane's palette, not the label's copy.
    palette.setColor(QPalette::WindowText, RVColor::rvNever().resolve(this->palette()));
    loginError_->setPalette(palette);
    loginError_->hide();
    loginRows->addWidget(loginError_);
    form->addRow(loginRow);

    form->addSection(QStringLiteral("Notifications"));
    // This box stays in the form for the life of the pane. showNotifications swaps what is inside
    // it, so the section keeps its place above the note.
    notificationsBox_ = new QWidget;
    notificationsRows_ = new QVBoxLayout(notificationsBox_);
    notificationsRows_->setContentsMargins(0, 0, 0, 0);
    form->addRow(notificationsBox_);
    form->addRow(SettingsForm::note(SettingsTexts::alertRule(AlertPolicy(), MonitorAlerts::gapSeconds)));
    showNotifications();
}

// Closes the description with a full stop unless it already ends in one, or in an exclamation or
// question mark. " Permission denied " becomes "Could not change this: Permission denied. Try
// again from …", while "Really?" keeps its own mark. An empty description gets no lone full stop.
QString GeneralPane::loginErrorText(const QString& description)
{
    // Qt's error texts end without a full stop; the advice after it is a sentence of its own.
    QString sentence = description.trimmed();
    if (!sentence.isEmpty() && !sentence.endsWith(QLatin1Char('.')) && !sentence.endsWith(QLatin1Char('!'))
        && !sentence.endsWith(QLatin1Char('?')))
        sentence += QLatin1Char('.');
    return QStringLiteral("Could not change this: ") + sentence + QStringLiteral(" Try again from ")
        + PlatformWords::systemSettings() + QStringLiteral(" › Startup Applications.");
}

void GeneralPane::loginToggled(bool on)
{
    QString error;
    // The switch has already moved when this runs, so success leaves it alone and just takes away
    // the error of an earlier attempt.
    if (services_.setLogin(on, &error)) {
        loginError_->clear();
        loginError_->hide();
        return;
    }
    loginError_->setText(loginErrorText(error));
    loginError_->show();
    // Moving the switch back would emit toggled and enter loginToggled again with the opposite
    // value, which would write the login item a second time and could wipe the error just shown.
    // As toggled reports a change, !on is the state before the click.
    const QSignalBlocker blocker(login_);
    login_->setChecked(!on);
}

void GeneralPane::read()
{
    // The answer can arrive after the pane is gone. The guarded pointer is null by then and the
    // answer is dropped.
    QPointer<GeneralPane> self(this);
    services_.readPermission(this, [self](Permission permission) {
        if (!self)
            return;
        // Stored before the redraw, which takes its state from this field. Until an answer comes
        // the earlier rows stay, so the busy bar is seen just before the first one.
        self->notifications_ = permission;
        self->showNotifications();
    });
}

void GeneralPane::showNotifications()
{
    // takeAt hands over the layout item but not its widget, so both are deleted; it returns null
    // once the layout is empty. The widgets go at once, so notificationTexts and
    // notificationButton find nothing of the old state.
    while (auto* item = notificationsRows_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!notifications_) {
        auto* busy = new QProgressBar(notificationsBox_);
        // An empty range from 0 to 0 makes Qt show a moving busy bar instead of a percentage.
        busy->setRange(0, 0);
        busy->setMaximumWidth(80);
        busy->setTextVisible(false);
        notificationsRows_->addWidget(busy);
        return;
    }
    // Builds one line: icon and text, then a button if it has a title. With an empty title the
    // handler is ignored, which is how the allowed state passes an empty one.
    auto row = [this](const QString& symbol, const QString& text, const QString& button, auto clicked) {
        auto* line = new QWidget(notificationsBox_);
        auto* parts = new QHBoxLayout(line);
        parts->setContentsMargins(0, 0, 0, 0);
        parts->addWidget(symbolLabel(symbol, text, line), 1, Qt::AlignVCenter);
        if (!button.isEmpty()) {
            auto* b = new QPushButton(button, line);
            connect(b, &QPushButton::clicked, this, clicked);
            parts->addWidget(b, 0, Qt::AlignVCenter);
        }
        notificationsRows_->addWidget(line);
    };
    switch (*notifications_) {
    case Permission::notDetermined:
        // The answer to the request is not used. A fresh read follows instead, so read stays the
        // one place that sets notifications_. The pane may be closed while the question is open,
        // hence the guard.
        row(QStringLiteral("bell"), QStringLiteral("Alerts are not set up"), QStringLiteral("Allow alerts"), [this] {
            QPointer<GeneralPane> self(this);
            services_.requestPermission(this, [self](Permission) {
                if (self)
                    self->read();
            });
        });
        break;
    case Permission::denied:
        // The settings tool is looked up at each rebuild. Without one the title is empty, so no
        // button is made and openSettingsTool cannot be reached from here.
        row(QStringLiteral("bell.slash"), QStringLiteral("Notifications are off"),
            services_.hasSettingsTool() ? QStringLiteral("Open ") + PlatformWords::systemSettings() : QString(),
            [this] { services_.openSettingsTool(); });
        notificationsRows_->addWidget(SettingsForm::note(
            QStringLiteral("Causes still appear in the ") + PlatformWords::tray()
                + QStringLiteral(" and in Diagnosis; Mirev just cannot tap you on the shoulder."),
            notificationsBox_));
        break;
    case Permission::allowed:
        row(QStringLiteral("bell"), QStringLiteral("Alerts are on"), QString(), [] {});
        break;
    }
}

QStringList GeneralPane::notificationTexts() const
{
    QStringList texts;
    // The icon labels hold a pixmap and no text, so the check for empty text leaves them out.
    // Labels are collected first and button titles after them.
    for (auto* label : notificationsBox_->findChildren<QLabel*>())
        if (!label->text().isEmpty())
            texts << label->text();
    for (auto* button : notificationsBox_->findChildren<QPushButton*>())
        texts << button->text();
    return texts;
}

QPushButton* GeneralPane::notificationButton() const
{
    // Null while waiting, when alerts are on, and when notifications are off without a settings
    // tool. No state makes more than one button, so the first found is the one meant.
    return notificationsBox_->findChild<QPushButton*>();
}

void GeneralPane::showEvent(QShowEvent* event)
{
    // The permission can be changed outside the application while the pane is hidden, so it is
    // read again at each showing.
    read();
    QWidget::showEvent(event);
}
