/*
 * Appends each non-fatal framework message, with a prefix for its type, to the log file of the
 * current local date, so a run past midnight goes on in a new file.
 */
#include "LogMessageHandler.h"

#include "Utilities.h"

#include <QFile>
#include <QTextStream>

#include <cstdlib>

QString logFileNameForDate(const QDate &date)
{
    // The order is month, day, year: 5 March 2024 gives "KelmoraConference_3_5_2024.log".
    return QStringLiteral("KelmoraConference_%1_%2_%3.log")
        .arg(date.month())
        .arg(date.day())
        .arg(date.year());
}

void logMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    QString line;
    switch (type) {
    case QtDebugMsg:
        line = QStringLiteral("Debug: %1").arg(message);
        break;
    case QtInfoMsg:
        line = QStringLiteral("Info: %1").arg(message);
        break;
    case QtWarningMsg:
        line = QStringLiteral("Warning: %1").arg(message);
        break;
    case QtCriticalMsg:
        line = QStringLiteral("Critical: %1").arg(message);
        break;
    case QtFatalMsg:
        // The crash hook sees the abort; the line itself is not written.
        std::abort();
    }

    const QString folder = Utilities::getInstance()->getLogFilePath();
    // With an empty folder the path below would begin with "/" and point at the root of the file
    // system.
    if (folder.isEmpty())
        return;
    QFile file(folder + QLatin1Char('/') + logFileNameForDate(QDate::currentDate()));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text))
        return;
    QTextStream stream(&file);
    stream << line << '\n';
    stream.flush();
}
