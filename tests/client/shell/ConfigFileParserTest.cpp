/*
 * Checks how single texts are read from and written to the user's XML configuration file, using
 * real files on disk. The fixture deletes the user file before each test, so a test starts either
 * with a read, which installs the default file, or with writeUserFile, which puts a document of
 * its own in place. Results are then checked through a second read, through the raw bytes on disk,
 * or through the log lines held by the fixture's LogCapture.
 */
#include "ConfigFileParser.h"
#include "LogCapture.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

const QString kSettings = QStringLiteral("TandrelSettings");
const QString kSupport = QStringLiteral("TandrelSupportSettings");

ConfigFileParser *parser()
{
    return ConfigFileParser::getInstance();
}

// A file that cannot be opened gives an empty array, the same result as an empty file, so tests
// ask QFile::exists where the difference matters.
QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The folder is created first because opening a file for writing does not create missing folders.
// A failed ASSERT_TRUE leaves only this helper, not the calling test. The content is flushed when
// the local QFile is destroyed, so the parser can read it once this returns.
void writeUserFile(const QByteArray &content)
{
    QDir().mkpath(QFileInfo(ConfigFileParser::configFilePath()).absolutePath());
    QFile file(ConfigFileParser::configFilePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(content);
}

class ConfigFileParserTest : public ::testing::Test {
protected:
    // The capture member is constructed before SetUp runs, so recording is already on here. A
    // missing file makes remove return false, which is fine and ignored.
    void SetUp() override { QFile::remove(ConfigFileParser::configFilePath()); }
    LogCapture capture;
};

} // namespace

TEST_F(ConfigFileParserTest, FirstReadInstallsTheDefaultFile)
{
    // Proves that the file compared below was created by the read and not left by an earlier test.
    ASSERT_FALSE(QFile::exists(ConfigFileParser::configFilePath()));
    EXPECT_EQ(parser()->getConfigElementsValue(kSettings, QStringLiteral("ProfileID")), QStringLiteral("1"));
    EXPECT_EQ(readAll(ConfigFileParser::configFilePath()), readAll(ConfigFileParser::defaultConfigFilePath()));
    EXPECT_TRUE(ConfigFileParser::configFilePath().startsWith(qEnvironmentVariable("XDG_DATA_HOME")));
}

TEST_F(ConfigFileParserTest, DefaultFileHoldsTheKeyTable)
{
    // Values are compared as texts, so an interval has to be stored as exactly "30", without
    // spaces around it.
    const struct {
        const char *group;
        const char *key;
        const char *value;
    } cases[] = {
        {"TandrelSettings", "ProfileID", "1"},
        {"TandrelSettings", "KeyFrameIntervalLong", "30"},
        {"TandrelSettings", "KeyFrameIntervalShort", "5"},
        {"TandrelSettings", "KeyFrameWindowDuration", "10"},
        {"TandrelSettings", "CursorCaptureRate", "20"},
        {"TandrelSettings", "StreamMode", "0"},
        {"TandrelSettings", "EnableWebMDump", "0"},
        {"TandrelSettings", "ClusterCurlHandles", "10"},
        {"TandrelSettings", "MouseCurlHandles", "5"},
        {"TandrelSettings", "JitterTime", "0"},
        {"TandrelSettings", "PacketQueueSizeSec", "5"},
        {"TandrelSettings", "EnablePipeline", "0"},
        {"TandrelSettings", "PipelineLength", "5"},
        {"TandrelSettings", "AECLatency", "50"},
        {"TandrelSettings", "EnableBackgroundReplacement", "1"},
        {"TandrelSettings", "BackgroundReplacementModelWidth", "256"},
        {"TandrelSettings", "BackgroundReplacementModelHeight", "144"},
        {"TandrelSettings", "BackgroundReplacementSkipRate", "1"},
        {"TandrelSettings", "LogSeverity", "2"},
        {"TandrelSettings", "LogFilePath", ""},
        {"TandrelSettings", "ScreenShareCodec", ""},
        {"TandrelSupportSettings", "DisplayCrashDialog", "1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(parser()->getConfigElementsValue(QString::fromLatin1(c.group), QString::fromLatin1(c.key)),
                  QString::fromLatin1(c.value))
            << c.key;
    // Only the scheme and the domain part are fixed; the rest of each address may change without
    // touching this test.
    for (const char *url : {"WebConferenceURL", "WebConferenceViewerURL", "XMLURL", "SSOLoginURL"}) {
        const QString value = parser()->getConfigElementsValue(kSettings, QString::fromLatin1(url));
        EXPECT_TRUE(value.startsWith(QStringLiteral("https://"))) << url;
        EXPECT_TRUE(value.contains(QStringLiteral(".kelmora.example"))) << url;
    }
}

TEST_F(ConfigFileParserTest, ReadsTheFirstOccurrenceAndLaterGroupsOfTheSameName)
{
    // Each group sets a trap: the value 1 sits in a group of another name, 70 comes before 90
    // under the same key, and the first support group is empty, so the search has to go on to the
    // second one to find 3.
    writeUserFile("<?xml version='1.0' encoding='UTF-8'?>\n<root>\n"
                  "  <Other><AECLatency>1</AECLatency></Other>\n"
                  "  <TandrelSettings><AECLatency>70</AECLatency><AECLatency>90</AECLatency></TandrelSettings>\n"
                  "  <TandrelSupportSettings></TandrelSupportSettings>\n"
                  "  <TandrelSupportSettings><DisplayCrashDialog>3</DisplayCrashDialog></TandrelSupportSettings>\n"
                  "</root>\n");
    EXPECT_EQ(parser()->getConfigElementsValue(kSettings, QStringLiteral("AECLatency")), QStringLiteral("70"));
    EXPECT_EQ(parser()->getConfigElementsValue(kSupport, QStringLiteral("DisplayCrashDialog")), QStringLiteral("3"));
}

TEST_F(ConfigFileParserTest, MissingKeyGivesEmptyTextAndALogLine)
{
    EXPECT_EQ(parser()->getConfigElementsValue(kSettings, QStringLiteral("NoSuchKey")), QString());
    EXPECT_TRUE(capture.contains("Element not found - TandrelSettings [NoSuchKey]"));
    // back() is the newest line, so nothing may be logged after the "not found" message.
    EXPECT_EQ(LogCapture::lines().back().level, ERROR);
    EXPECT_EQ(LogCapture::lines().back().file, "../configfileparser");
}

TEST_F(ConfigFileParserTest, UnreadableDocumentsGiveEmptyTexts)
{
    // In turn: well-formed but with another root name, cut off inside a closing tag, and empty.
    // The default file holds ProfileID 1, so an empty result also shows that an unusable file is
    // not replaced by the default.
    const QByteArray documents[] = {
        "<?xml version='1.0'?><settings><TandrelSettings><ProfileID>1</ProfileID></TandrelSettings></settings>",
        "<root><TandrelSettings><Other>1</Oth",
        "",
    };
    for (const QByteArray &document : documents) {
        writeUserFile(document);
        EXPECT_EQ(parser()->getConfigElementsValue(kSettings, QStringLiteral("ProfileID")), QString()) << document.constData();
    }
    // The lines of all three documents add up in one capture, so it is enough that one of them
    // logged this.
    EXPECT_TRUE(capture.contains("Parsing error"));
}

TEST_F(ConfigFileParserTest, WriteChangesOnlyThatTextAndKeepsTheLayout)
{
    parser()->getConfigElementsValue(kSettings, QStringLiteral("ProfileID")); // installs the default
    const QByteArray before = readAll(ConfigFileParser::configFilePath());
    parser()->setConfigElementsValue(kSupport, QStringLiteral("DisplayCrashDialog"), QStringLiteral("2"));
    EXPECT_EQ(parser()->getConfigElementsValue(kSupport, QStringLiteral("DisplayCrashDialog")), QStringLiteral("2"));
    QByteArray expected = before;
    expected.replace("<DisplayCrashDialog>1</DisplayCrashDialog>", "<DisplayCrashDialog>2</DisplayCrashDialog>");
    const QByteArray after = readAll(ConfigFileParser::configFilePath());
    // The rest stays byte for byte; the empty element is written in its short form.
    expected.replace("<LogFilePath></LogFilePath>", "<LogFilePath/>");
    // Compared as std::string so that a mismatch is printed as readable text.
    EXPECT_EQ(after.toStdString(), expected.toStdString());
}

TEST_F(ConfigFileParserTest, WriteToAnEmptyElementChangesNothing)
{
    // This read installs the default file, in which LogFilePath has no text. The setter replaces
    // existing text and adds none to an empty element, so the write below leaves it empty.
    parser()->getConfigElementsValue(kSettings, QStringLiteral("LogFilePath"));
    parser()->setConfigElementsValue(kSettings, QStringLiteral("LogFilePath"), QStringLiteral("/tmp/logs"));
    EXPECT_EQ(parser()->getConfigElementsValue(kSettings, QStringLiteral("LogFilePath")), QString());
    // Writing an unknown key must leave the document readable, which the next read shows.
    parser()->setConfigElementsValue(kSettings, QStringLiteral("NoSuchKey"), QStringLiteral("1"));
    EXPECT_EQ(parser()->getConfigElementsValue(kSettings, QStringLiteral("ProfileID")), QStringLiteral("1"));
}

TEST_F(ConfigFileParserTest, WriteLeavesAnUnparsableFileAndCreatesNone)
{
    // No read comes first, so there is no user file; unlike the getter, the setter does not
    // install the default.
    parser()->setConfigElementsValue(kSupport, QStringLiteral("DisplayCrashDialog"), QStringLiteral("2"));
    EXPECT_FALSE(QFile::exists(ConfigFileParser::configFilePath()));
    EXPECT_TRUE(capture.contains("Unable to open KelmoraConferenceConfig.xml"));

    // The target element is complete and only the outer closing tags are missing. A writer that
    // saved its output up to the error would change the bytes, so this shows that the document has
    // to parse to its end before the file is touched.
    const QByteArray broken = "<root><TandrelSupportSettings><DisplayCrashDialog>1</DisplayCrashDialog>";
    writeUserFile(broken);
    parser()->setConfigElementsValue(kSupport, QStringLiteral("DisplayCrashDialog"), QStringLiteral("2"));
    EXPECT_EQ(readAll(ConfigFileParser::configFilePath()), broken);
}
