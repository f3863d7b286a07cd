#pragma once

#include <QDialog>
#include <QPoint>
#include <QString>

#include "FramelessFrame.h"

namespace Ui {
class ConferenceCallInfoDialog;
}
class ConferenceCallSource;
class QFrame;
class QListWidgetItem;
class QMovie;
class QTimer;

// How to bring the meeting's audio to a telephone: the Dial-In face (numbers
// and codes of one location, with a location chooser remembered in the
// setting "ConferenceCountry") and the Call Me face (the service rings a
// US or Canadian number). The owner feeds it the conference-call state on
// every meeting-details result and deletes it after either signal; the dialog
// itself only hides. GUI thread only.
class ConferenceCallInfoDialog : public QDialog {
    Q_OBJECT
public:
    // Call-me states.
    enum CallMeState { kIdle = 1, kCalling = 2, kConnected = 3 };
    // How long the service may take to ring the number and bridge it in.
    static constexpr int kCallMeWaitMs = 60000;

    // source: the controller's data and requests; null takes the program's
    // controller. Not owned; must outlive the dialog.
    explicit ConferenceCallInfoDialog(QWidget *parent, ConferenceCallSource *source = nullptr);
    ~ConferenceCallInfoDialog() override;

    void placeWindow();
    void showCallMe();
    void updateConferenceCallInfoDialog(bool conferenceCallActive);

    int callMeState() const { return m_callMeState; }
    // The location whose numbers are shown (full text, never a shortened one).
    QString selectedCountry() const { return m_selectedCountry; }
    bool callMeTimerRunning() const { return m_callMeWaitTimer != nullptr; }
    bool animationRunning() const { return m_connectingMovie != nullptr; }
    // Tests shorten the answer timeout.
    void setCallMeWaitMs(int ms) { m_callMeWaitMs = ms; }

    // The whole text is a US or Canadian number as the call-me field accepts it.
    static bool isValidPhoneNumber(const QString &text);
    // The digits of an accepted number ("+", "(", ")", "-", ".", " " removed).
    static QString phoneDigits(const QString &text);
    // 1-NNN-NNN-NNNN for ten digits or a leading 1 and ten digits.
    static QString displayPhoneNumber(const QString &digits);
    // The first eight characters grouped 3-2-3.
    static QString groupedMeetingId(const QString &sessionId);

signals:
    void sig_conferenceCallInfoJoin();
    void sig_conferenceCallInfoQuit();

private slots:
    void on_closeButton_clicked();
    void on_selectCountry_clicked();
    void on_saveButton_clicked();
    void on_callMeButton_clicked();
    void on_dialInButton_clicked();
    void on_callMeButtonPhone_clicked();
    void on_callPhoneNumber_textChanged(const QString &text);
    void on_callPhoneNumber_returnPressed();
    void on_cancelButton_clicked();
    void on_disconnectButton_clicked();
    void on_countrySelectionButton_clicked();
    void on_countryListWidget_itemClicked(QListWidgetItem *item);
    void on_downArrow_clicked();
    void on_callMeConnected();
    void on_callMeDisConnected();
    void oncallMeWaitingEnd();
    void on_dialInCancelButton_clicked();
    void on_joinMeetingButton_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void applyLooks();
    void chooseInitialLocation();
    void alignChangeLocationLink(const QString &shownText);
    void showDialInNumbers(const QString &location);
    bool checkCallMeAvailable(const QString &location);
    void adjustDialInLayout(bool callMeAvailable, bool tollFreeShown);
    void showCallConnected();
    bool tollFreeFor(const QString &location);
    void fillLocationList();
    void setHeight(int height);
    void moveDialInRows(int dy);
    void growDialInFrame(int dh);
    void setTabLooks(bool dialInActive);
    void setPhoneFieldLook(int look);
    void releaseCallPanel();
    void releaseWaitTimer();
    void releaseMovie();
    void finish(bool join);

    Ui::ConferenceCallInfoDialog *ui;
    ConferenceCallSource *conference;
    QFrame *backgroundFrame;
    FramelessFrame::Drag m_drag;
    int m_callMeState = kIdle;
    bool m_dialOutEnabled = false;
    bool m_callMeAvailable = false;
    bool m_tollFreeShown = false;
    int m_savedFrameHeight = 0;
    QString m_selectedCountry;
    QTimer *m_callMeWaitTimer = nullptr;
    QMovie *m_connectingMovie = nullptr;
    QString m_phoneNumber;
    int m_callMeWaitMs = kCallMeWaitMs;
};
