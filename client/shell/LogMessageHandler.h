#pragma once

#include <QDate>
#include <QString>
#include <QtGlobal>

// The message handler of the main program: every framework message becomes
// one line ("Debug: ", "Info: ", "Warning: ", "Critical: " + text) of the
// dated log file in the log folder; a fatal message aborts the program
// without a line. Opens, appends and closes the file per message; callable
// from any thread.
void logMessageHandler(QtMsgType type, const QMessageLogContext &context, const QString &message);

// "KelmoraConference_<month>_<day>_<year>.log", numbers without leading zeros.
QString logFileNameForDate(const QDate &date);
