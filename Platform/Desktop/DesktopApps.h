// The installed desktop applications: which program or folder a running command belongs to.
#pragma once

#include "Platform/Desktop/DesktopEntries.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>
#include <optional>
#include <utility>

// One desktop application as a running command shows it.
struct DesktopApp {
    QString key;    // tells applications apart: the entry's id, else the application's folder
    QString name;   // the entry's Name; empty for a folder that no entry names

    bool operator==(const DesktopApp&) const = default;
};

// Linux has no application bundles. A command runs a desktop application when its program (for
// an interpreter or a shell, its script) is one an installed entry names, lies in the folder of
// such a program (the folder above a "bin"), or lies in an application's own folder: /opt/<app>/,
// Snap, Flatpak and AppImage places. Entries run in a terminal name no application.
class DesktopApps {
public:
    // The applications of entries, for a home folder and the folders of PATH.
    static DesktopApps from(const QList<DesktopEntry>& entries, const QString& home, const QStringList& searchPath);
    // The applications of the entries installed now, for the current HOME and PATH; read again when
    // any of these or an entry folder changes. Safe on any thread.
    static std::shared_ptr<const DesktopApps> installed();

    // The application whose program or folder runs command; nothing for any other program.
    std::optional<DesktopApp> of(const QString& command) const;

    bool operator==(const DesktopApps&) const = default;

    // Programs that run a script named by an argument (node, python3, ruby, deno, bun, java …).
    static bool isInterpreter(QStringView fileName);
    // Shells (sh, bash, dash, zsh, ksh, fish): they too run a script named by an argument.
    static bool isShell(QStringView fileName);
    // What an interpreter's or a shell's command runs, by the options its program knows: the first
    // argument after the program that is no option, no option's value (python3 -W ignore, node -r
    // HOOK, bash --rcfile FILE) and no launcher word ("run", "exec", "x", "dlx"); or the value of
    // an option that runs code or a module instead of a file (-c, -e, -m …). "--" ends the options;
    // "-" alone (the program read from standard input) runs nothing named. With maxSplits, the
    // command is split at most that often and the last piece, the rest of it, is looked at whole.
    struct Script {
        qsizetype at = -1;   // where it starts in the command; -1 when nothing is named
        qsizetype size = 0;  // up to the next blank; the rest of the command in the last piece split
        bool file = true;    // false: code or a module named by an option, no file

        QStringView in(QStringView command) const { return at < 0 ? QStringView() : command.mid(at, size); }
    };
    static Script script(QStringView command, int maxSplits = -1);
    // Where script() starts; -1 when there is none.
    static qsizetype scriptAt(QStringView command) { return script(command).at; }
    // The application folder, with its final slash, that a path lies in without any entry naming it:
    // /opt/<app>/, Snap's and Flatpak's application folders, an AppImage's mount or file.
    static std::optional<QString> ownFolder(QStringView path, const QString& home);

private:
    // The application of the program or folder that text begins with.
    std::optional<DesktopApp> at(QStringView text) const;
    void addProgram(const QString& program, const DesktopApp& app);
    void addFolder(const QString& folder, const DesktopApp& app);
    // The folder of an entry's program that belongs to its application alone, if any.
    std::optional<QString> programFolder(const QString& path) const;

    QString home_;
    QStringList searchPath_;
    QHash<QString, DesktopApp> programs_;   // absolute paths, and bare names as Exec gives them
    QHash<QString, DesktopApp> scripts_;    // interpreter family, '\n', script as Exec gives it
    QList<std::pair<QString, DesktopApp>> folders_;   // each ending in '/', longest first
};
