#pragma once

#include <QApplication>

// The application object: delivers events like QApplication, but an
// exception that escapes an event handler is logged and swallowed (the event
// counts as not handled) so the program goes on running.
class QKelmoraConferenceApplication : public QApplication {
    Q_OBJECT

public:
    QKelmoraConferenceApplication(int &argc, char **argv);

    bool notify(QObject *receiver, QEvent *event) override;
};
