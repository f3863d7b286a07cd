#pragma once

#include <QObject>

// Installed on the application object: records a launch URL delivered as a
// file-open event before launch, and answers one delivered afterwards with
// "Another Instance of application is already running". Never consumes an event.
class AppLaunchEventFilter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
};
