#pragma once

#include <QObject>
#include <QString>

// The XML configuration file "KelmoraConferenceConfig.xml" of the
// application data folder: root "root", groups "TandrelSettings" and
// "TandrelSupportSettings", one element per key. The first read installs the
// bundle's default copy when the user has none. Nothing is cached: every call
// opens, parses and closes the file. Reads may run on any thread; writes
// belong to the GUI thread.
class ConfigFileParser : public QObject {
    Q_OBJECT

public:
    // Created on first use, never destroyed.
    static ConfigFileParser *getInstance();

    // The text of the first `element` of the first `group` that holds one;
    // empty when the file cannot be read or parsed or has no such element.
    QString getConfigElementsValue(const QString &group, const QString &element);

    // Replaces the text of the first `element` of `group` and rewrites the
    // file (atomically: a new file renamed over the old one). An element
    // without text, a missing element or group leaves the content as it is. A
    // file that cannot be read or does not parse is left untouched.
    void setConfigElementsValue(const QString &group, const QString &element, const QString &value);

    // Paths of the user's file and of the bundle's default copy.
    static QString configFilePath();
    static QString defaultConfigFilePath();

private:
    ConfigFileParser() = default;
};
