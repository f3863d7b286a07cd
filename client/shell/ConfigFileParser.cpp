/*
 * Reads and writes single values of the XML configuration, going back to the disk on each call.
 * Reading streams through the document with findValue() and stops at the first match, while
 * writing loads the whole tree, changes one text node and saves everything again. Only reading
 * installs the default copy, so a write before any read fails if the user has no file yet.
 * Failures are logged and not reported to the caller: a read then returns an empty string.
 */
#include "ConfigFileParser.h"

#include "Folders.h"
#include "MeetingInterface.h"

#include <QDir>
#include <QDomDocument>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>
#include <QXmlStreamReader>

namespace {

constexpr const char *kLogFile = "../configfileparser";
const QString kConfigFileName = QStringLiteral("KelmoraConferenceConfig.xml");

// The value of the first `element` inside the first `group` that holds one.
// Groups of the same name after a group without the element are searched too.
bool findValue(QXmlStreamReader &xml, const QString &group, const QString &element, QString &value)
{
    if (!xml.readNextStartElement() || xml.name() != QLatin1String("root"))
        return false;
    // readNextStartElement() returns false at the end tag of the current element, so the inner
    // loop stops at the end of one group and this loop goes on with its next sibling.
    // skipCurrentElement() is needed to step over a whole subtree; without it the search would
    // descend into children of elements that do not match.
    while (xml.readNextStartElement()) {
        if (xml.name() != group) {
            xml.skipCurrentElement();
            continue;
        }
        while (xml.readNextStartElement()) {
            if (xml.name() != element) {
                xml.skipCurrentElement();
                continue;
            }
            // The token after the start tag: characters, or the end tag of an empty element.
            xml.readNext();
            value = xml.isCharacters() ? xml.text().toString() : QString();
            // An empty element counts as found: <a></a> gives an empty value and true, so no
            // "Element not found" is logged for it.
            return true;
        }
    }
    return false;
}

} // namespace

ConfigFileParser *ConfigFileParser::getInstance()
{
    // Initialisation of a function-local static is thread-safe in C++11, so concurrent first calls
    // still create one object.
    static ConfigFileParser *configFileParserInstance = new ConfigFileParser();
    return configFileParserInstance;
}

QString ConfigFileParser::configFilePath()
{
    return Folders::applicationDataFolder() + QLatin1Char('/') + kConfigFileName;
}

QString ConfigFileParser::defaultConfigFilePath()
{
    return Folders::resourceFolder() + QLatin1Char('/') + kConfigFileName;
}

QString ConfigFileParser::getConfigElementsValue(const QString &group, const QString &element)
{
    QFile file(configFilePath());
    if (!file.open(QIODevice::ReadOnly)) {
        QDir().mkpath(Folders::applicationDataFolder());
        // A file that exists but cannot be opened is left alone; only a missing one is replaced by
        // the default. The same QFile is then opened a second time.
        if (!file.exists())
            QFile::copy(defaultConfigFilePath(), file.fileName()); // never overwrites
        if (!file.open(QIODevice::ReadOnly)) {
            MeetingInterface::LogMessage(ERROR, kLogFile, "getConfigElementsValue", __LINE__,
                                         "XML file open failed - %s [File - %s & Working Dir - %s]",
                                         qUtf8Printable(file.errorString()),
                                         qUtf8Printable(file.fileName()),
                                         qUtf8Printable(QDir::currentPath()));
            return QString();
        }
    }

    QXmlStreamReader xml(&file);
    QString value;
    if (findValue(xml, group, element, value))
        return value;
    // A malformed document logs two messages, this one and the one below, while a well-formed one
    // without the element logs only the second.
    if (xml.hasError())
        MeetingInterface::LogMessage(ERROR, kLogFile, "getConfigElementsValue", __LINE__, "Parsing error");
    MeetingInterface::LogMessage(ERROR, kLogFile, "getConfigElementsValue", __LINE__,
                                 "Element not found - %s [%s]", qUtf8Printable(group),
                                 qUtf8Printable(element));
    return QString();
}

void ConfigFileParser::setConfigElementsValue(const QString &group, const QString &element,
                                              const QString &value)
{
    QFile file(configFilePath());
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        MeetingInterface::LogMessage(ERROR, kLogFile, "setConfigElementsValue", __LINE__,
                                     "Unable to open KelmoraConferenceConfig.xml");
        return;
    }
    QDomDocument document;
    QString parseError;
    int errorLine = 0;
    if (!document.setContent(&file, &parseError, &errorLine)) {
        // A file that does not parse is kept as it is.
        MeetingInterface::LogMessage(ERROR, kLogFile, "setConfigElementsValue", __LINE__,
                                     "Parsing error - %s [line %d]", qUtf8Printable(parseError), errorLine);
        return;
    }
    file.close();

    // firstChildElement() on a null element returns another null element, so a missing root, group
    // or element needs no check between the steps and ends as a null text node.
    const QDomElement target = document.firstChildElement(QStringLiteral("root"))
                                   .firstChildElement(group)
                                   .firstChildElement(element);
    QDomNode text = target.firstChild();
    // With a null node nothing is changed, yet the document is still written out again, indented
    // by 4 spaces.
    if (!text.isNull())
        text.setNodeValue(value);

    // Written beside the old file and renamed over it, so a reader never sees
    // a truncated document and a failed write keeps the old one.
    QSaveFile out(file.fileName());
    if (!out.open(QIODevice::WriteOnly | QIODevice::Text)) {
        MeetingInterface::LogMessage(ERROR, kLogFile, "setConfigElementsValue", __LINE__,
                                     "Unable to open KelmoraConferenceConfig.xml");
        return;
    }
    QTextStream stream(&out);
    stream.setCodec("UTF-8");
    document.save(stream, 4);
    // The stream has its own buffer; it must be emptied into the save file before commit() renames
    // that file, or the end of the document could be missing.
    stream.flush();
    if (!out.commit())
        MeetingInterface::LogMessage(ERROR, kLogFile, "setConfigElementsValue", __LINE__,
                                     "Unable to write KelmoraConferenceConfig.xml - %s",
                                     qUtf8Printable(out.errorString()));
}
