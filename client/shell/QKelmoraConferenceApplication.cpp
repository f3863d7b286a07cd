/*
 * Catches exceptions that escape an event handler, logs them with the event and receiver, and lets
 * event delivery continue.
 */
#include "QKelmoraConferenceApplication.h"

#include <QDebug>

#include <exception>
#include <typeinfo>

QKelmoraConferenceApplication::QKelmoraConferenceApplication(int &argc, char **argv) : QApplication(argc, argv)
{
}

bool QKelmoraConferenceApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &error) {
        // Dereferencing makes typeid name the runtime class, such as a QMouseEvent, not the
        // declared QEvent.
        qDebug("Error %s sending event %s to object %s (%s)", error.what(), typeid(*event).name(),
               qPrintable(receiver->objectName()), typeid(*receiver).name());
    } catch (...) {
        qDebug("Error <unknown> sending event %s to object %s (%s)", typeid(*event).name(),
               qPrintable(receiver->objectName()), typeid(*receiver).name());
    }
    // Reached only after a caught exception: the sender sees the event as not handled.
    return false;
}
