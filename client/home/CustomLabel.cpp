/*
 * Makes the label its own event filter, so a mouse release becomes a signal before QLabel's
 * handlers run.
 */
#include "CustomLabel.h"

#include <QEvent>

CustomLabel::CustomLabel(QWidget *parent)
    : QLabel(parent)
{
    installEventFilter(this);
}

bool CustomLabel::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        emit sig_labelClick();
        return true;
    }
    return QLabel::eventFilter(watched, event);
}
