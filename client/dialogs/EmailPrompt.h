#pragma once

#include <QList>
#include <QString>

class QLabel;
class QLineEdit;
class QPoint;
class QWidget;
struct ServerResponse;

// The part shared by the single sign-on e-mail prompt and the password
// recovery dialog: one e-mail field with its error banner, the checks while
// typing and before asking, the busy state and the reading of the answer.
class EmailPrompt {
public:
    // The texts of one prompt.
    struct Texts {
        const char *empty;
        const char *tooLong;
        const char *invalid;
    };

    struct Widgets {
        QLabel *banner;
        QLabel *fieldBackground;
        QLineEdit *field;
        QLabel *animation;
        QList<QWidget *> input;  // hidden while busy, besides the field and its background
    };

    static constexpr int kMaxAddressLength = 320;

    EmailPrompt(const Widgets &widgets, const Texts &texts);

    // Shows the banner with text; true when it was hidden before.
    bool showError(const QString &text);
    // Hides the banner; true when it was shown before.
    bool hideError();
    bool errorShown() const;

    // The check while typing: hides the banner, then shows the error of the
    // text, if any. An over-long text or one with a space loses the character
    // before the cursor (which runs the check again).
    void checkTyped();

    // The check before asking the service: the trimmed address, or an empty
    // text when the check failed and the error shows.
    QString submittedAddress();

    // Busy while the service is asked: only the animation shows.
    void setBusy(bool busy);

    // The service's answer: true for success (HTTP 200/204, status 1);
    // otherwise the error is shown. HTTP 0 is told apart by whether the
    // network is up; source and function name the log line.
    bool readAnswer(const ServerResponse &response, const char *source, const char *function);

    // The white context menu of the field, when the field has the focus.
    void showContextMenu(const QPoint &pos);

private:
    Widgets m_widgets;
    Texts m_texts;
};
