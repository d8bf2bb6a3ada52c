// The single-instance socket's lines: each request written is read back as itself, and nothing
// but the exact bytes of a request is read as one.
#include <QByteArray>
#include <QObject>
#include <QTest>
#include <string_view>

#include "app/instance_message.h"
#include "tests/invalid_requests.h"

// Lets QtTest hold an InstanceRequest in a data column and fetch it back. It has to stand at
// global scope, ahead of the addColumn and QFETCH that use the type.
Q_DECLARE_METATYPE(InstanceRequest)

namespace {
// The view borrows the array's bytes, so the array must outlive it. The size goes along, so a zero
// byte inside a message counts as part of it instead of ending it.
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
        // The limit has to count the newline too: the longest line here, "capture region-10s\n",
        // is 19 bytes.
        QVERIFY(line.size() <= qsizetype(kMaxRequestLength));
        const auto parsed = parseRequest(view(line));
        QVERIFY(parsed.has_value());
        QVERIFY(*parsed == request);
    }

    // The shared rows must fill a QByteArray column named "message", which the test fetches by
    // that name.
    void anythingElseIsInvalid_data() { addInvalidRequestRows(); }
    void anythingElseIsInvalid() {
        QFETCH(QByteArray, message);
        QVERIFY(!parseRequest(view(message)).has_value());
    }
};

QTEST_APPLESS_MAIN(InstanceMessageTest)

#include "test_instance_message.moc"
