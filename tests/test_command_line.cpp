// The command line: what each argument list means, and the one-line error for the rest.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTest>
#include <vector>

#include "app/command_line.h"

namespace {

// Feeds argument lists to parseCommandLine and compares the CommandLine it returns field by field,
// then checks the help and version texts. parse() turns a row's strings into a C-style argv. The
// two _data methods supply the rows, and Qt Test runs the method of the same name without the
// suffix once per row. An accepted row must leave the error empty and match the listed fields; a
// rejected one must give the exact error sentence and leave the other fields unset. Rows share no
// state.
CommandLine parse(const QStringList& args) {
    // Owns the UTF-8 bytes that argv points into, so it has to live until parseCommandLine has
    // returned.
    QList<QByteArray> bytes;
    for (const QString& a : args) bytes << a.toUtf8();
    // Takes the place of argv[0], the program name: {"--capture", "fixed"} reaches the parser with
    // a count of 3.
    std::vector<const char*> argv{"kasumiro"};
    // The pointer is valid and null-terminated even for an empty string, so the "empty argument"
    // row arrives as a real argument of length zero.
    for (const QByteArray& b : bytes) argv.push_back(b.constData());
    return parseCommandLine(int(argv.size()), argv.data());
}

// Means "no capture" in a column that is a plain int and not an optional. It works only while no
// CaptureAction has the value -1.
constexpr int kNoCapture = -1;

}  // namespace

class CommandLineTest : public QObject {
    Q_OBJECT
  private slots:
    void validArguments_data() {
        // Columns are looked up by name and type at run time, so a change here needs the same
        // change in the QFETCH lines of validArguments().
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("capture");
        QTest::addColumn<bool>("minimised");
        QTest::addColumn<bool>("help");
        QTest::addColumn<bool>("version");
        const int none = kNoCapture;
        QTest::newRow("nothing") << QStringList{} << none << false << false << false;
        QTest::newRow("fixed") << QStringList{"--capture", "fixed"} << int(CaptureAction::Fixed) << false
                               << false << false;
        QTest::newRow("region") << QStringList{"--capture", "region"} << int(CaptureAction::Region) << false
                                << false << false;
        QTest::newRow("region-3s") << QStringList{"--capture", "region-3s"} << int(CaptureAction::Region3s)
                                   << false << false << false;
        QTest::newRow("region-10s") << QStringList{"--capture=region-10s"} << int(CaptureAction::Region10s)
                                    << false << false << false;
        QTest::newRow("joined with =")
            << QStringList{"--capture=fixed"} << int(CaptureAction::Fixed) << false << false << false;
        QTest::newRow("/min") << QStringList{"/min"} << none << true << false << false;
        // Accepted because /min comes first; the opposite order is a row of
        // invalidArguments_data().
        QTest::newRow("/min then capture") << QStringList{"/min", "--capture", "region"}
                                           << int(CaptureAction::Region) << true << false << false;
        QTest::newRow("-h") << QStringList{"-h"} << none << false << true << false;
        QTest::newRow("--help") << QStringList{"--help"} << none << false << true << false;
        QTest::newRow("--version") << QStringList{"--version"} << none << false << false << true;
        // Help does not cancel the capture: the parser reports both, and its caller has to decide
        // which one counts.
        QTest::newRow("help after capture") << QStringList{"--capture", "fixed", "--help"}
                                            << int(CaptureAction::Fixed) << false << true << false;
        // QApplication takes these out later; they are not "first arguments" of ours.
        QTest::newRow("Qt options before /min")
            << QStringList{"-platform", "xcb", "--display", ":1", "-style=fusion", "-reverse", "/min"} << none
            << true << false << false;
        // The value after -platform must be skipped together with it, or "offscreen" would be
        // refused as an unexpected argument.
        QTest::newRow("Qt option between") << QStringList{"--capture", "fixed", "-platform", "offscreen"}
                                           << int(CaptureAction::Fixed) << false << false << false;
    }
    void validArguments() {
        QFETCH(QStringList, args);
        QFETCH(int, capture);
        QFETCH(bool, minimised);
        QFETCH(bool, help);
        QFETCH(bool, version);
        const CommandLine line = parse(args);
        // Compared first, so that a row refused by mistake shows the parser's own sentence and not
        // a mismatch in some later field.
        QCOMPARE(QString::fromStdString(line.error), QString());
        QCOMPARE(line.capture.has_value(), capture != kNoCapture);
        // Presence has already been compared, so an empty optional is right here and must not be
        // dereferenced.
        if (line.capture) QCOMPARE(int(*line.capture), capture);
        QCOMPARE(line.startMinimised, minimised);
        QCOMPARE(line.showHelp, help);
        QCOMPARE(line.showVersion, version);
    }

    void invalidArguments_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("error");
        QTest::newRow("missing action")
            << QStringList{"--capture"}
            << "--capture needs an action: fixed, region, region-3s or region-10s";
        // An empty value is not a missing one: it is quoted as '' in the "unknown" sentence, while
        // a bare --capture gets the "needs an action" sentence.
        QTest::newRow("empty action") << QStringList{"--capture="}
                                      << "unknown capture action ''; use fixed, region, "
                                         "region-3s or region-10s";
        QTest::newRow("unknown action") << QStringList{"--capture", "window"}
                                        << "unknown capture action 'window'; use fixed, region, region-3s or "
                                           "region-10s";
        QTest::newRow("action in capitals")
            << QStringList{"--capture", "FIXED"}
            << "unknown capture action 'FIXED'; use fixed, region, region-3s or "
               "region-10s";
        // Whatever follows --capture is taken as its value, so --help neither counts as an option
        // here nor switches help on.
        QTest::newRow("option as action")
            << QStringList{"--capture", "--help"}
            << "unknown capture action '--help'; use fixed, region, region-3s or "
               "region-10s";
        QTest::newRow("capture twice")
            << QStringList{"--capture", "fixed", "--capture=region"} << "--capture may be given only once";
        QTest::newRow("same capture twice")
            << QStringList{"--capture=fixed", "--capture=fixed"} << "--capture may be given only once";
        QTest::newRow("unknown option") << QStringList{"--bogus"} << "unknown option '--bogus'; see --help";
        QTest::newRow("single-dash word")
            << QStringList{"-capture", "fixed"} << "unknown option '-capture'; see --help";
        // Begins with "--capture", so a mere prefix test would let it through; the name must end
        // there or be followed by "=".
        QTest::newRow("prefix of an option")
            << QStringList{"--captures", "fixed"} << "unknown option '--captures'; see --help";
        QTest::newRow("error wins over help")
            << QStringList{"--help", "--bogus"} << "unknown option '--bogus'; see --help";
        QTest::newRow("/min not first")
            << QStringList{"--capture", "fixed", "/min"} << "'/min' is only accepted as the first argument";
        QTest::newRow("/min twice") << QStringList{"/min", "/min"}
                                    << "'/min' is only accepted as the first argument";
        // Matching is case-sensitive, so this gets the sentence for a stray argument and not the
        // one about /min coming first.
        QTest::newRow("/MIN") << QStringList{"/MIN"} << "unexpected argument '/MIN'; see --help";
        QTest::newRow("plain word") << QStringList{"picture.png"}
                                    << "unexpected argument 'picture.png'; see --help";
        QTest::newRow("empty argument") << QStringList{""} << "unexpected argument ''; see --help";
        QTest::newRow("control characters shown harmless")
            << QStringList{QStringLiteral("--x\x1b[2J\n")} << "unknown option '--x?[2J?'; see --help";
    }
    // Nothing of a rejected command line is acted on.
    void invalidArguments() {
        QFETCH(QStringList, args);
        QFETCH(QString, error);
        const CommandLine line = parse(args);
        QCOMPARE(QString::fromStdString(line.error), error);
        // Matters where something valid came before the error: in "--capture fixed /min" the
        // action was fine, yet it must not be reported.
        QVERIFY(!line.capture);
        QVERIFY(!line.startMinimised);
        QVERIFY(!line.showHelp);
        QVERIFY(!line.showVersion);
    }

    void helpNamesEveryActionAndTheSettingsFile() {
        const QString help = QString::fromStdString(helpText("/opt/kasumiro/kasumiro_ユーザー設定.ini"));
        // The name is searched with blanks on both sides, so "region" needs an entry of its own:
        // in "region-3s" a hyphen follows it.
        for (const auto& [action, name] : kCaptureActionNames)
            QVERIFY2(help.contains(QStringLiteral("      %1 ").arg(QLatin1String(name.data(), name.size()))),
                     name.data());
        QVERIFY(help.contains(QStringLiteral("Settings file: /opt/kasumiro/kasumiro_ユーザー設定.ini\n")));
        QVERIFY(help.startsWith(QStringLiteral("Usage: kasumiro ")));
    }

    void versionIsTheProjects() {
        QCOMPARE(QString::fromStdString(versionText()),
                 QStringLiteral("kasumiro " KASUMIRO_TEST_VERSION "\n"));
    }
};

// Runs without an application object, so no Qt code takes the Qt options out before the parser
// sees them.
QTEST_APPLESS_MAIN(CommandLineTest)

#include "test_command_line.moc"
