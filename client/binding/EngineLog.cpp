/*
 * Formats the message first and passes it on as the argument of "%s", so a percent sign in the
 * finished text is not interpreted again.
 */
#include "EngineLog.h"

#include "MeetingInterface.h"

#include <QByteArray>
#include <QString>

#include <cstdarg>

void engineLog(int severity, const char *file, const char *function, int line, const char *format, ...)
{
    va_list args;
    va_start(args, format);
    const QByteArray text = QString::vasprintf(format, args).toUtf8();
    va_end(args);
    MeetingInterface::LogMessage(static_cast<eLogSeverity>(severity), file, function, line, "%s",
                                 text.constData());
}
