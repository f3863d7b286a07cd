#pragma once

#include <QObject>
#include <QString>

// Asks whether a newer version of the program is published: downloads the
// version file named by "XMLURL" into the application data folder through the
// session controller, reads its "mac" section and compares the published
// version with the running one. Reports exactly once per check by signal.
// GUI thread.
class VersionController : public QObject {
    Q_OBJECT

public:
    explicit VersionController(QObject *parent = nullptr);

    void checkForUpdate();
    bool isUpdatePresent();
    // True when the file was read to its end without an XML error.
    bool parseVersionXMLFile(const QString &path);

    // The version file's place: the application data folder and the URL's last
    // path segment, reduced to a plain file name ("versioninfo.xml" when the
    // segment names no file), so the URL cannot choose another folder.
    static QString versionFileTargetPath(const QString &url);
    // Dot-separated versions compared position by position over the shorter
    // list (a part that is not a number counts 0): true when latest is newer.
    static bool isNewerVersion(const QString &latest, const QString &current);

    QString latestVersion() const { return m_latestVersion; }
    QString latestVersionLink() const { return m_latestVersionLink; }
    bool isUpdateMandatory() const { return m_updateMandatory; }

signals:
    void sig_VersionCheck(QString latestVersionLink, bool isUpdateMandatory);
    void sig_VersionCheckFailed(int status);

public slots:
    void on_xmlFileDownloadComplete(int status);

private:
    QString m_latestVersion;
    QString m_latestVersionLink;
    bool m_updateMandatory = false;
    QString m_targetPath;
};
