#include "DialogController.h"

DialogController *DialogController::instance()
{
    static const bool registered = [] {
        // Queued connections of the recovery dialog and the e-mail prompt.
        qRegisterMetaType<ServerResponse>("ServerResponse");
        qRegisterMetaType<IDPResponse>("IDPResponse");
        return true;
    }();
    Q_UNUSED(registered);
    return qobject_cast<DialogController *>(SessionControllerLink::instance());
}
