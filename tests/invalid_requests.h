#pragma once
// Lines a second start might send that are no valid request: the parser refuses each, and so does
// the running copy on its socket.
#include <QByteArray>
#include <QTest>

#include "app/instance_message.h"

// Adds one row a line to the current test's data, in the column "message".
inline void addInvalidRequestRows() {
    QTest::addColumn<QByteArray>("message");
    QTest::newRow("nothing") << QByteArray();
    QTest::newRow("empty line") << QByteArray("\n");
    QTest::newRow("no line end") << QByteArray("capture fixed");
    QTest::newRow("CR LF") << QByteArray("capture fixed\r\n");
    QTest::newRow("capitals") << QByteArray("CAPTURE FIXED\n");
    QTest::newRow("action in capitals") << QByteArray("capture Fixed\n");
    QTest::newRow("no action") << QByteArray("capture\n");
    QTest::newRow("no action, blank") << QByteArray("capture \n");
    QTest::newRow("two blanks") << QByteArray("capture  fixed\n");
    QTest::newRow("tab") << QByteArray("capture\tfixed\n");
    QTest::newRow("trailing blank") << QByteArray("capture fixed \n");
    QTest::newRow("unknown action") << QByteArray("capture region-5s\n");
    QTest::newRow("raise with an action") << QByteArray("raise fixed\n");
    QTest::newRow("answer as request") << QByteArray("ok\n");
    QTest::newRow("NUL inside") << QByteArray("capture fix\0ed\n", 15);
    QTest::newRow("NUL after") << QByteArray("capture fixed\0\n", 15);
    QTest::newRow("two requests") << QByteArray("capture fixed\nraise\n");
    QTest::newRow("request twice") << QByteArray("capture fixed\ncapture fixed\n");
    QTest::newRow("line then bytes") << QByteArray("raise\nx");
    QTest::newRow("longer than any request") << QByteArray(kMaxRequestLength, 'x') + '\n';
    QTest::newRow("valid line after padding") << QByteArray(40, ' ') + "raise\n";
    QTest::newRow("long line then a request") << QByteArray(100, 'x') + "\ncapture fixed\n";
}
