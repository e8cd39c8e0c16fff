// FreeButton and FreeOrQuitButton: their texts, when they can be pressed, and which one shows.
#include "App/Design/FreeButton.h"

#include "App/Design/Words.h"
#include "Core/Base/Fmt.h"
#include "Platform/Base/PlatformWords.h"

#include <QHBoxLayout>

// Offers one action at a time: freeing memory, or quitting an app when the headline finding
// suggests it. Callers push each new snapshot through setState(), which derives text and enabled
// state from static functions that depend only on their arguments. A running text, when present,
// blocks both buttons. FreeOrQuitButton keeps the offered finding so that a click passes on the
// one last shown.
FreeButton::FreeButton(uint64_t bytes, std::optional<QString> running, bool large, std::function<void()> action,
                       QWidget* parent)
    : AmberButton(QString(), large, parent)
    , action_(std::move(action))
{
    setToolTip(QStringLiteral("Ends only what is safe to end, after you confirm"));
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (action_)
            action_();
    });
    setState(bytes, std::move(running));
}

void FreeButton::setState(uint64_t bytes, std::optional<QString> running)
{
    setText(title(bytes, running));
    // Reads back the text just set, so it has to come after setText().
    setAccessibleName(text());
    setBusy(running.has_value());
    setEnabled(pressable(bytes, running));
    // The new title may need a different width, so the layout has to ask again.
    updateGeometry();
}

QString FreeButton::title(uint64_t bytes, const std::optional<QString>& running)
{
    // Checked before the byte count, so the progress text shows even when nothing is left to free.
    if (running)
        return *running;
    if (bytes == 0)
        return QStringLiteral("Nothing to free");
    return QStringLiteral("Free ") + Fmt::mb(bytes);
}

bool FreeButton::pressable(uint64_t bytes, const std::optional<QString>& running)
{
    return bytes > 0 && !running;
}

uint64_t FreeButton::leading(uint64_t bytes)
{
    // An amount not worth freeing becomes 0, which title() shows as "Nothing to free" and
    // pressable() refuses.
    return Snapshot::worthFreeing(bytes) ? bytes : 0;
}

FreeOrQuitButton::FreeOrQuitButton(bool large, std::function<void()> free, std::function<void(const Finding&)> quit,
                                   QWidget* parent)
    : QWidget(parent)
    , quit_(std::move(quit))
{
    quitButton_ = new AmberButton(QString(), large, this);
    freeButton_ = new FreeButton(0, std::nullopt, large, std::move(free), this);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(quitButton_);
    layout->addWidget(freeButton_);
    setSizePolicy(large ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Until the first setState() only the free button shows, disabled at 0 bytes.
    quitButton_->hide();
    connect(quitButton_, &QAbstractButton::clicked, this, [this] {
        if (offered_ && quit_)
            quit_(*offered_);
    });
}

void FreeOrQuitButton::setState(const Snapshot& snap, const std::optional<QString>& running, const QStringList& done)
{
    offered_ = offered(Words::headline(snap).quit, done);
    if (offered_) {
        // Only the displayed name goes through Fmt::visible; the click handler receives the
        // finding unchanged.
        const QString app = Fmt::visible(offered_->remedy.text);
        quitButton_->setText(quitTitle(app));
        quitButton_->setAccessibleName(quitButton_->text());
        quitButton_->setToolTip(quitHelp(app));
        quitButton_->setEnabled(!running);
        // Hidden before the other is shown, so the two never claim room in the row together.
        freeButton_->hide();
        quitButton_->show();
    } else {
        // The free button is updated only in this branch; while the quit button shows, it keeps
        // its old state.
        freeButton_->setState(FreeButton::leading(snap.freeableBytes()), running);
        quitButton_->hide();
        freeButton_->show();
    }
    updateGeometry();
}

std::optional<Finding> FreeOrQuitButton::offered(const std::optional<Finding>& headlineQuit, const QStringList& done)
{
    // The null test comes first because the others read the finding. A finding whose id is in the
    // done list is not offered again, and an empty app name would leave the title without a
    // subject.
    if (!headlineQuit || done.contains(headlineQuit->id) || headlineQuit->remedy.kind != Remedy::Kind::quitApp
        || headlineQuit->remedy.text.isEmpty())
        return std::nullopt;
    return headlineQuit;
}

QString FreeOrQuitButton::quitTitle(const QString& app)
{
    // 0x2026 is the ellipsis, so an app called Editor gives "Quit Editor…".
    return QStringLiteral("Quit ") + app + QChar(0x2026);
}

QString FreeOrQuitButton::quitHelp(const QString& app)
{
    return QStringLiteral("Asks ") + app + QStringLiteral(" to quit, like ") + PlatformWords::shortcutPrefix() + QStringLiteral("Q")
        + QStringLiteral(", after you confirm. Free has nothing safe to end.");
}
