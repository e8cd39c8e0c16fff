// ScriptedAsker: an asker for tests that answers from a script and keeps every question asked.
#pragma once

#include "App/Panel/Confirm.h"

#include <QList>

#include <functional>
#include <optional>

// Answers each question with the next scripted answer (or `otherwise` when the script has run out)
// and records it. The "confirm" line goes to `log` as the real asker writes it.
class ScriptedAsker : public Asker {
public:
    explicit ScriptedAsker(QList<bool> answers = {}, bool otherwise = false, Log::Sink log = {})
        : Asker(log ? std::move(log) : Log::Sink([](const QString&, const QJsonObject&) {}))
        , answers(std::move(answers))
        , otherwise(otherwise)
    {
    }

    QList<bool> answers;
    bool otherwise;
    QList<Confirmation> asked;
    // Runs while the question is up, before the answer is given (a test deletes a view there).
    std::function<void(const Confirmation&)> whileAsking;

protected:
    bool answer(const Confirmation& c) override
    {
        asked.append(c);
        if (whileAsking)
            whileAsking(c);
        return answers.isEmpty() ? otherwise : answers.takeFirst();
    }
};
