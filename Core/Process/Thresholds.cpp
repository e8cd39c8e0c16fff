// The user's limits and their JSON form.
#include "Core/Process/Thresholds.h"

#include <QJsonDocument>
#include <QJsonValue>

#include <cmath>

// Turns a set of limits into JSON and back, refusing input that is incomplete or out of range.
// Writing runs from encode() through toJson() to compact bytes; reading runs from decode() through
// fromJson(), where the checks on values are made. The key strings are spelled out separately on
// both sides, so a key added or renamed on one side must change on the other, or encoded limits no
// longer read back.
QJsonObject Thresholds::toJson() const
{
    return QJsonObject{
        {QStringLiteral("swapGB"), swapGB},
        {QStringLiteral("swapOutMBps"), swapOutMBps},
        {QStringLiteral("memoryFreePct"), memoryFreePct},
        {QStringLiteral("diskFreeGB"), diskFreeGB},
        {QStringLiteral("loadPerCore"), loadPerCore},
        {QStringLiteral("orphanMinHours"), orphanMinHours},
        {QStringLiteral("hogCPUPercent"), hogCPUPercent},
        {QStringLiteral("hogMinHours"), hogMinHours},
        {QStringLiteral("autoEndLeftovers"), autoEndLeftovers},
        {QStringLiteral("autoLeftoverMinHours"), autoLeftoverMinHours},
    };
}

QByteArray Thresholds::encode() const
{
    return QJsonDocument(toJson()).toJson(QJsonDocument::Compact);
}

std::optional<Thresholds> Thresholds::fromJson(const QJsonObject& object)
{
    // Cleared by the first failed check and never set again, so one bad key refuses the whole
    // object.
    bool ok = true;
    auto number = [&](const char* key, double& out, bool atLeastZero) {
        const QJsonValue value = object.value(QLatin1String(key));
        // A missing key yields an undefined value, which isDouble() rejects just like a string or
        // null.
        if (!value.isDouble() || !std::isfinite(value.toDouble()) || (atLeastZero && value.toDouble() < 0)) {
            ok = false;
            return;
        }
        out = value.toDouble();
    };
    Thresholds t;
    number("swapGB", t.swapGB, true);
    number("swapOutMBps", t.swapOutMBps, true);
    number("diskFreeGB", t.diskFreeGB, true);
    number("loadPerCore", t.loadPerCore, true);
    number("orphanMinHours", t.orphanMinHours, true);
    number("hogCPUPercent", t.hogCPUPercent, true);
    number("hogMinHours", t.hogMinHours, true);
    number("autoLeftoverMinHours", t.autoLeftoverMinHours, true);

    // A whole number from 0 to 100; JSON numbers are doubles, so 15.0 reads and 15.5 does not.
    double freePct = 0;
    number("memoryFreePct", freePct, true);
    if (ok && (freePct > 100 || freePct != std::trunc(freePct)))
        ok = false;
    // Converted only once the range is proven, since casting an out-of-range double to int is
    // undefined behaviour: 15.0 gives 15, while 1e12 has already cleared ok.
    t.memoryFreePct = ok ? int(freePct) : 0;

    const QJsonValue autoEnd = object.value(QLatin1String("autoEndLeftovers"));
    if (!autoEnd.isBool())
        ok = false;
    t.autoEndLeftovers = autoEnd.toBool();

    // A hog limit of 0 would make every long-lived process a hog.
    if (!(t.hogCPUPercent > 0))
        ok = false;
    if (!ok)
        return std::nullopt;
    return t;
}

std::optional<Thresholds> Thresholds::decode(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // Empty input fails as a parse error; a valid document whose root is an array fails
    // isObject().
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    return fromJson(document.object());
}
