/*
 * Downloads an XML file and decides from it whether a newer program version is published.
 * checkForUpdate fixes the local path, connects the completion slot and starts the download; the
 * slot then reads the file, compares the versions and signals the outcome. m_targetPath carries
 * the path from the request to the slot, and the members filled by the parser feed both the
 * comparison and the signal.
 */
#include "VersionController.h"

#include "ConfigFileParser.h"
#include "MeetingInterface.h"
#include "SessionControllerLink.h"
#include "Utilities.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <QXmlStreamReader>

namespace {
constexpr const char *kSource = "../versioncontroller";
const QString kDefaultVersionFile = QStringLiteral("versioninfo.xml");
// The program's own version, as start-up sets it on the application object.
const QString kOwnVersion = QStringLiteral("10.0.127");

QString ownVersion()
{
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? kOwnVersion : version;
}
} // namespace

VersionController::VersionController(QObject *parent) : QObject(parent)
{
}

QString VersionController::versionFileTargetPath(const QString &url)
{
    // Decoding may produce "/" or "\" (from %2F): keep only the last name.
    QString name = QUrl(url).fileName(QUrl::FullyDecoded);
    name = name.mid(name.lastIndexOf(QLatin1Char('/')) + 1);
    // A name "a%5Cb.xml" decodes to "a\b.xml" and leaves as "b.xml". Without a separator
    // lastIndexOf gives -1, so mid(0) keeps the whole name.
    name = name.mid(name.lastIndexOf(QLatin1Char('\\')) + 1);
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String(".."))
        name = kDefaultVersionFile;
    return QDir(Utilities::getInstance()->getApplicationDataFolderPath()).filePath(name);
}

void VersionController::checkForUpdate()
{
    const QString url =
        ConfigFileParser::getInstance()->getConfigElementsValue(QStringLiteral("TandrelSettings"), QStringLiteral("XMLURL"));
    m_targetPath = versionFileTargetPath(url);
    SessionControllerLink *controller = SessionControllerLink::obtain();
    if (!controller) {
        MeetingInterface::LogMessage(WARNING, kSource, "checkForUpdate", __LINE__, "session controller not available");
        // Status 0 tells listeners that no download was started.
        emit sig_VersionCheckFailed(0);
        return;
    }
    // Connected before the request, so that a quick answer cannot be missed.
    connect(controller, &SessionControllerLink::sig_versionFileDownloaded, this,
            &VersionController::on_xmlFileDownloadComplete);
    controller->fileDownload(url, m_targetPath);
}

void VersionController::on_xmlFileDownloadComplete(int status)
{
    MeetingInterface::LogMessage(INFO, kSource, "on_xmlFileDownloadComplete", __LINE__, "on_xmlFileDownloadComplete");
    // Each check connects anew. If the old connection stayed, the next answer would run this slot
    // twice and signal twice.
    if (SessionControllerLink *controller = SessionControllerLink::instance())
        disconnect(controller, &SessionControllerLink::sig_versionFileDownloaded, this,
                   &VersionController::on_xmlFileDownloadComplete);
    if (status != 200 && status != 204) {
        MeetingInterface::LogMessage(WARNING, kSource, "on_xmlFileDownloadComplete", __LINE__,
                                     "versioninfo.xml download failed");
        emit sig_VersionCheckFailed(status);
        return;
    }
    if (!isUpdatePresent()) {
        // The parser stores the link even when the published version is not newer. Clearing it
        // makes an empty link and false the signal's form of "no update".
        m_latestVersionLink.clear();
        m_updateMandatory = false;
    }
    emit sig_VersionCheck(m_latestVersionLink, m_updateMandatory);
}

bool VersionController::isNewerVersion(const QString &latest, const QString &current)
{
    const QStringList latestParts = latest.split(QLatin1Char('.'));
    const QStringList currentParts = current.split(QLatin1Char('.'));
    const int count = qMin(latestParts.size(), currentParts.size());
    for (int i = 0; i < count; ++i) {
        // Parts compare as numbers: against "10.0.127", "10.0.9" is older because 9 < 127, though
        // as text it would sort higher, and "10.1.3" is newer at the second part.
        const int a = latestParts.at(i).toInt();
        const int b = currentParts.at(i).toInt();
        if (a != b)
            return a > b;
    }
    return false;
}

bool VersionController::isUpdatePresent()
{
    // Covers a direct call without checkForUpdate before it: the path is derived from the same
    // setting and nothing is downloaded.
    if (m_targetPath.isEmpty())
        m_targetPath = versionFileTargetPath(ConfigFileParser::getInstance()->getConfigElementsValue(
            QStringLiteral("TandrelSettings"), QStringLiteral("XMLURL")));
    parseVersionXMLFile(m_targetPath);
    const bool present = isNewerVersion(m_latestVersion, ownVersion());
    MeetingInterface::LogMessage(INFO, kSource, "isUpdatePresent", __LINE__, "Update present[%d]", present ? 1 : 0);
    return present;
}

bool VersionController::parseVersionXMLFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        MeetingInterface::LogMessage(INFO, kSource, "parseVersionXMLFile", __LINE__, "Unable to open versioninfo.xml");
        return false;
    }
    QXmlStreamReader reader(&file);
    bool macSection = false;
    // Results gather in locals, so a file that breaks off halfway leaves the members as they were.
    QString version;
    QString link;
    bool mandatory = false;
    while (!reader.atEnd()) {
        if (reader.readNext() != QXmlStreamReader::StartElement)
            continue;
        const QStringRef name = reader.name();
        if (name == QLatin1String("mac")) {
            // The flag is raised at "mac" and falls at the first "updateurl" after it, which keeps
            // other sections' entries out. End tags are not looked at, so "version" has to stand
            // before "updateurl" to be read.
            macSection = true;
        } else if (macSection && name == QLatin1String("version")) {
            version = reader.attributes().value(QLatin1String("name")).toString();
            mandatory = reader.attributes().value(QLatin1String("mandatory")) == QLatin1String("true");
        } else if (macSection && name == QLatin1String("updateurl")) {
            link = reader.attributes().value(QLatin1String("name")).toString();
            macSection = false;
        }
    }
    // atEnd() is also true after an XML error, so leaving the loop alone does not prove a complete
    // file.
    if (reader.hasError())
        return false;
    m_latestVersion = version;
    m_latestVersionLink = link;
    m_updateMandatory = mandatory;
    return true;
}
