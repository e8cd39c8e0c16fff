// CalmState: the diagnosis page when a real sample holds no finding: the verdict, the memory bar
// and what Mirev keeps watching for.
#pragma once

#include "Core/Monitor/Monitor.h"
#include "Core/Monitor/Snapshot.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <optional>

class Nav;

class CalmState : public QWidget {
    Q_OBJECT
public:
    CalmState(const Snapshot& snap, const std::optional<LastFix>& lastFix, uint64_t ram, Nav* nav,
              QWidget* parent = nullptr);

    // The verdict's second line: what Words::calm says when not fine, else "Nothing to free." with the
    // last fix or "Mirev keeps watching."
    static QString secondLine(bool fine, const QString& calmLine, const std::optional<LastFix>& lastFix);
    // Whether the before-and-after bars show: only when apps hold any memory.
    static bool showsBars(const Snapshot& snap, uint64_t ram);
    static QString watching();
};
