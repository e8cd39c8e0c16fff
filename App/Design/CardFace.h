// Card faces: what a finding is about, as its rows, cards and sheets show it.
#pragma once

#include "App/Design/AppIcons.h"
#include "Core/Diagnosis/Diagnoser.h"
#include "Core/Monitor/Snapshot.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

// What a finding is about, as every row, card and sheet shows it: a name, the line under it, an
// icon, how long it has run, what it holds now and what its button does. Every lookup falls back
// when the subject has left the snapshot.
struct CardFace {
    QString name;
    QString sub;
    IconRef icon;
    std::optional<double> age;   // seconds since the thing started
    uint64_t heldBytes = 0;
    QString does;                // begins in lower case

    // Ages are measured to `now`.
    CardFace(const Finding& finding, const Snapshot& snapshot,
             const QDateTime& now = QDateTime::currentDateTimeUtc());

    bool operator==(const CardFace&) const = default;

    // The last ":"-separated piece of a finding id read strictly as a signed 32-bit decimal.
    static std::optional<int32_t> subjectPid(const QString& id);
};
