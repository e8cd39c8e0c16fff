// Gallery views of the menu-bar panel's area: the confirmation dialogs of the user's actions.
#include "Gallery.h"
#include "GalleryFixtures.h"

#include "App/Panel/Actions.h"
#include "App/Panel/Confirm.h"

namespace {

Confirmation sevenToEnd()
{
    Confirmation c;
    c.title = QStringLiteral("End 7 programs?");
    c.message = QStringLiteral("Frees 2\u00A0184\u00A0MB. Only what passes the safety check ends.");
    c.verb = QStringLiteral("End 7 programs");
    const QStringList names{"vite", "esbuild", "tsc", "typingsInstaller", "postcss", "node /home/ada/projects/a-very-long-folder-name/server.js", "python3"};
    for (int i = 0; i < names.size(); ++i)
        c.ends.append({Tone::safe, names[i], i % 2 ? QString() : QStringLiteral("Left behind by an ended agent session 3 h ago."),
                       QStringLiteral("%1\u00A0MB").arg(640 - i * 70), IconRef::symbol(QStringLiteral("terminal"))});
    c.leftAlone = {
        {Tone::caution, QStringLiteral("claude"), QStringLiteral("Busy \u2014 it has its own button and asks first."), {}, IconRef::symbol(QStringLiteral("terminal"))},
        {Tone::never, QStringLiteral("postgres"), QStringLiteral("A database \u2014 never ended from a button."), {}, IconRef::symbol(QStringLiteral("cylinder.split.1x2"))},
    };
    return c;
}

} // namespace

MIREV_GALLERY_VIEW("panel.confirm-seven", 440, 0)
{
    return new ConfirmView(sevenToEnd());
}

MIREV_GALLERY_VIEW("panel.confirm-long-message", 440, 0)
{
    Confirmation c = sevenToEnd();
    c.ends = c.ends.mid(0, 2);
    c.title = QStringLiteral("End this claude session?");
    c.message = QStringLiteral("Ends 14 programs together, about 3\u00A0210\u00A0MB. claude is actively working (37% CPU), so it may lose "
                               "that work. Anything it was writing may be left half done; its editor and terminal stay open, and you can "
                               "start a new session whenever you like.");
    c.verb = QStringLiteral("End 14 programs");
    return new ConfirmView(c);
}

MIREV_GALLERY_VIEW("panel.confirm-free", 440, 0)
{
    return new ConfirmView(Actions::freeConfirmation(GalleryFixtures::snapshot()));
}

MIREV_GALLERY_VIEW("panel.confirm-quit", 440, 0)
{
    const Snapshot snap = GalleryFixtures::snapshot();
    return new ConfirmView(*Actions::runConfirmation(Actions::quitFinding(QStringLiteral("chrome"), 3250 * GalleryFixtures::MiB), snap));
}
