/*
 * Drives one e-mail field through typing, submitting, waiting and the answer, using widgets that
 * belong to the dialog. The banner's hidden flag is the whole error state: showError() and
 * hideError() change it together with the field's picture. The dialog calls checkTyped() on each
 * change, submittedAddress() before asking, setBusy() around the request and readAnswer() at the
 * end.
 */
#include "EmailPrompt.h"

#include <QLabel>
#include <QLineEdit>

#include "DialogSupport.h"
#include "EmailPattern.h"
#include "FramelessFrame.h"
#include "tandrel/RestTypes.h"

namespace {
const char *const kRecoveryFailed = "Login Recovery Failed";
const char *const kNoInternet = "Unable to connect to the Internet.";
const char *const kFieldNormal =
    "QLabel{background-image:url(:/Images/images/username_input_default.png);background-repeat:no-repeat;}"
    "QLabel:hover{background-image:url(:/Images/images/username_input_focus.png);}";
const char *const kFieldError =
    "QLabel{background:url(:/Images/images/username_input_error.png); background-repeat: no-repeat;color:red; "
    "background-position: center center;}";
}  // namespace

// Only pointers are copied, for the widgets and for the texts, so both must outlive the prompt.
EmailPrompt::EmailPrompt(const Widgets &widgets, const Texts &texts) : m_widgets(widgets), m_texts(texts)
{
    // The banner can show a description sent by the service; as plain text, markup in it is
    // displayed literally.
    m_widgets.banner->setTextFormat(Qt::PlainText);
    m_widgets.banner->hide();
    m_widgets.fieldBackground->setStyleSheet(QLatin1String(kFieldNormal));
    m_widgets.animation->hide();
}

bool EmailPrompt::showError(const QString &text)
{
    m_widgets.banner->setText(text);
    if (errorShown())
        return false;
    m_widgets.banner->show();
    m_widgets.fieldBackground->setStyleSheet(QLatin1String(kFieldError));
    return true;
}

bool EmailPrompt::hideError()
{
    if (!errorShown())
        return false;
    m_widgets.banner->hide();
    m_widgets.fieldBackground->setStyleSheet(QLatin1String(kFieldNormal));
    return true;
}

bool EmailPrompt::errorShown() const
{
    // isVisible() would be false whenever the dialog is off screen, even with an error set.
    return !m_widgets.banner->isHidden();
}

void EmailPrompt::checkTyped()
{
    hideError();
    QLineEdit *field = m_widgets.field;
    const QString text = field->text();
    if (text.isEmpty()) {
        showError(QLatin1String(m_texts.empty));
    } else if (text.size() > kMaxAddressLength) {
        // The nested check that backspace() triggers hides the banner, so the error is set after
        // it: 321 characters become 320, the nested run finds no fault, then this call shows the
        // message.
        field->backspace();
        showError(QLatin1String(m_texts.tooLong));
    } else if (text.contains(QLatin1Char(' '))) {
        field->backspace();
        showError(QLatin1String(m_texts.invalid));
    }
}

QString EmailPrompt::submittedAddress()
{
    // The returned address can differ from the field, which keeps its outer spaces. Exactly 320
    // characters still pass.
    const QString text = m_widgets.field->text().trimmed();
    const char *error = nullptr;
    if (text.isEmpty())
        error = m_texts.empty;
    else if (text.size() > kMaxAddressLength)
        error = m_texts.tooLong;
    else if (!isEmailAddress(text))
        error = m_texts.invalid;
    if (!error)
        return text;
    showError(QLatin1String(error));
    return QString();
}

void EmailPrompt::setBusy(bool busy)
{
    // Hiding the error first resets the field's picture, so the field comes back in its normal
    // style.
    if (busy)
        hideError();
    m_widgets.fieldBackground->setVisible(!busy);
    m_widgets.field->setVisible(!busy);
    for (QWidget *w : qAsConst(m_widgets.input))
        w->setVisible(!busy);
    if (busy)
        FramelessFrame::playBusyAnimation(m_widgets.animation);
    else
        m_widgets.animation->hide();
}

// Does not end the busy state; the caller does that with setBusy(false).
bool EmailPrompt::readAnswer(const ServerResponse &response, const char *source, const char *function)
{
    QString error;
    switch (response.HttpResponseCode) {
    case 0:
        if (DialogSupport::isNetworkAvailable()) {
            error = QLatin1String(kRecoveryFailed);
        } else {
            DialogSupport::log(DialogSupport::Error, source, function, __LINE__, "%s", kNoInternet);
            error = QLatin1String(kNoInternet);
        }
        break;
    case 200:
    case 204:
        // The HTTP code alone is not success: 200 with status 0 shows the service's description,
        // or the general failure text when that is empty.
        if (response.StatusCode == 1)
            return true;
        error = response.Description.empty() ? QString::fromLatin1(kRecoveryFailed)
                                             : QString::fromStdString(response.Description);
        break;
    case 401:
        error = QLatin1String(m_texts.invalid);
        break;
    default:
        error = QLatin1String(kRecoveryFailed);
        break;
    }
    showError(error);
    return false;
}

void EmailPrompt::showContextMenu(const QPoint &pos)
{
    QLineEdit *field = m_widgets.field;
    if (field->window()->focusWidget() == field)
        DialogSupport::showEditContextMenu(field, pos);
}
