// The single-instance socket's lines: each request written is read back as itself, and nothing
// but the exact bytes of a request is read as one.
#include <QByteArray>
#include <QObject>
#include <QTest>
#include <string_view>

#include "app/instance_message.h"

Q_DECLARE_METATYPE(InstanceRequest)

namespace {
std::string_view view(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }
}  // namespace

class InstanceMessageTest : public QObject {
    Q_OBJECT
  private slots:
    void eachRequestHasItsLine_data() {
        QTest::addColumn<InstanceRequest>("request");
        QTest::addColumn<QByteArray>("line");
        QTest::newRow("raise") << InstanceRequest(RaiseWindow{}) << QByteArray("raise\n");
        QTest::newRow("fixed") << InstanceRequest(CaptureAction::Fixed) << QByteArray("capture fixed\n");
        QTest::newRow("region") << InstanceRequest(CaptureAction::Region) << QByteArray("capture region\n");
        QTest::newRow("region-3s") << InstanceRequest(CaptureAction::Region3s)
                                   << QByteArray("capture region-3s\n");
        QTest::newRow("region-10s") << InstanceRequest(CaptureAction::Region10s)
                                    << QByteArray("capture region-10s\n");
    }
    void eachRequestHasItsLine() {
        QFETCH(InstanceRequest, request);
        QFETCH(QByteArray, line);
        QCOMPARE(QByteArray::fromStdString(requestLine(request)), line);
        QVERIFY(line.size() <= qsizetype(kMaxRequestLength));
        const auto parsed = parseRequest(view(line));
        QVERIFY(parsed.has_value());
        QVERIFY(*parsed == request);
    }

    void anythingElseIsInvalid_data() {
        QTest::addColumn<QByteArray>("data");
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
        QTest::newRow("request twice") << QByteArray("raise\nraise\n");
        QTest::newRow("line then bytes") << QByteArray("raise\nx");
        QTest::newRow("longer than any request") << QByteArray(kMaxRequestLength, 'x') + '\n';
        QTest::newRow("valid line after padding") << QByteArray(40, ' ') + "raise\n";
    }
    void anythingElseIsInvalid() {
        QFETCH(QByteArray, data);
        QVERIFY(!parseRequest(view(data)).has_value());
    }
};

QTEST_APPLESS_MAIN(InstanceMessageTest)

#include "test_instance_message.moc"
