// The words of the system's texts that name the platform, in their Linux form.
#pragma once

#include <QString>

// The few words of the system's texts that name the platform, with their Linux form. Every
// user-facing text that would name the operating system, the computer, the file manager, the
// system settings or the file indexer takes the word from here.
namespace PlatformWords {
inline QString system() { return QStringLiteral("Linux"); }              // "macOS"
inline QString computer() { return QStringLiteral("computer"); }         // "Mac", the computer
inline QString Computer() { return QStringLiteral("Computer"); }         // "Mac", capitalised in a title
inline QString fileManager() { return QStringLiteral("the file manager"); } // "Finder"
inline QString systemSettings() { return QStringLiteral("system settings"); } // "System Settings"
inline QString fileIndexing() { return QStringLiteral("File indexing"); }     // "Spotlight"
inline QString shortcutPrefix() { return QStringLiteral("Ctrl+"); }           // "⌘"
inline QString tray() { return QStringLiteral("tray"); }                     // "menu bar", where the user reads it
}
