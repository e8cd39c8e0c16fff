// Tests of a command line kept as UTF-8: its text, its views and its comparisons.
#include "Platform/Process/CommandLine.h"
#include "TestSupport.h"

#include <QSet>

#include <array>
#include <thread>
#include <vector>

class TestCommandLine : public QObject {
    Q_OBJECT
private slots:
    // Whatever the bytes, the text is their UTF-8 decoding, the view visit() gives reads as that
    // text, and the command is that text and nothing else.
    void viewsReadAsTheText_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("ascii");
        QTest::newRow("empty") << QByteArray() << true;
        QTest::newRow("ASCII") << QByteArray("/usr/bin/python3 -m http.server 8000") << true;
        QTest::newRow("not ASCII") << QByteArray("/home/zo\xc3\xab/bin/t\xc3\xbc tool") << false;
        QTest::newRow("outside the basic plane") << QByteArray("echo \xf0\x9f\x98\x80 done") << false;
        QTest::newRow("not UTF-8") << QByteArray("/tmp/\xff\xfe/run --x") << false;
        QTest::newRow("cut, with its ellipsis") << QByteArray("node aaaa\xe2\x80\xa6") << false;
    }
    void viewsReadAsTheText()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, ascii);
        const QString expected = QString::fromUtf8(bytes);
        for (const CommandLine& command : {CommandLine::fromUtf8(bytes), CommandLine::fromUtf8(bytes, ascii)}) {
            QCOMPARE(command.isAscii(), ascii);
            QCOMPARE(command.isEmpty(), bytes.isEmpty());
            QCOMPARE(command.utf8(), bytes);
            QCOMPARE(command.text(), expected);
            QCOMPARE(command.visit([](auto view) { return view.toString(); }), expected);
            QVERIFY(command.is(expected));
            QVERIFY(!command.is(expected + QLatin1Char('x')));
            QVERIFY(!command.is(QString(expected.size(), QLatin1Char('x'))) || expected.isEmpty());
        }
        // Made from its text, it is the same command.
        if (!bytes.contains('\xff'))
            QCOMPARE(CommandLine(expected), CommandLine::fromUtf8(bytes));
    }

    // Equal bytes are the same command, whether read or made from text; a copy shares its text.
    void equalityAndSharing()
    {
        const CommandLine read = CommandLine::fromUtf8(QByteArray("sleep 3600 zo\xc3\xab"));
        const CommandLine made(QStringLiteral(u"sleep 3600 zoë"));
        QCOMPARE(read, made);
        QCOMPARE(qHash(read), qHash(made));
        QVERIFY(read != CommandLine("sleep 3600"));
        QVERIFY(CommandLine() == CommandLine(QString()));
        const CommandLine copy = read;
        QCOMPARE(&copy.text(), &read.text());
        // Hashed as a key, found by an equal command made another way.
        const QSet<CommandLine> set{read};
        QVERIFY(set.contains(made));
    }

    // Threads that ask for the text of copies of one command at once all get the one text.
    void textIsMadeOnceForEveryThread()
    {
        QByteArray bytes = "node /srv/app.js ";
        bytes += QByteArray(4096, 'a') + "\xc3\xa9";
        const CommandLine command = CommandLine::fromUtf8(bytes);
        const QString expected = QString::fromUtf8(bytes);
        std::array<const QString*, 8> seen{};
        // One byte each: the threads write their own at once (vector<bool> packs them in a word).
        std::array<bool, 8> right{};
        {
            std::vector<std::jthread> threads;
            for (size_t i = 0; i < seen.size(); ++i)
                threads.emplace_back([&, i, copy = command] {
                    seen[i] = &copy.text();
                    right[i] = copy.text() == expected;
                });
        }
        for (size_t i = 0; i < seen.size(); ++i) {
            QCOMPARE(seen[i], seen[0]);
            QVERIFY(right[i]);
        }
    }
};

MIREV_TEST_MAIN(TestCommandLine)
#include "tst_commandline.moc"
