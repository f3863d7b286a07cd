#pragma once

#include <QWidget>

namespace Ui {
class ToastDialog;
}
class QFrame;
class QTimer;

// The light notification the chat panel stacks at the bottom right of the
// screen: a participant joined, several joined, a chat message, a file, a
// raised hand. It closes itself after 5000 ms; a click asks for the chat.
class ToastDialog : public QWidget {
    Q_OBJECT
public:
    static constexpr int kAutoCloseMs = 5000;

    // autoCloseMs: the close timer's interval (tests shorten it).
    ToastDialog(QWidget *parent, int height, int autoCloseMs = kAutoCloseMs);
    ~ToastDialog() override;

    // text is the chat message of type 3; its tabs are replaced in place.
    void setToastType(int type, QString name, int count, QString &text, bool isPrivateChat, QString pID);
    int getToastType() const { return m_toastType; }
    bool isParticipantJoinedToast() const { return m_toastType == 1; }
    bool isChatMessageToast() const { return m_toastType == 3; }
    bool isMultipleJoinOrFileToast() const { return m_toastType == 2 || m_toastType == 4; }
    void setToastPosition(int position) { m_toastPosition = position; }
    int getToastPosition() const { return m_toastPosition; }

public slots:
    void closeToast();
    void update();

private slots:
    void on_closeButton_released();

signals:
    void sig_destroyToast();
    void sig_destroyAllToasts();
    void sig_displayChatWithMessageType(QString pID, bool isPrivateChat);

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    void stopTimer();
    // Stops the timer, asks the chat panel to remove the toast, closes.
    void finish();
    void showJoined(const QString &name, const char *picture, int iconWidth, int iconHeight, const QString &suffix);

    Ui::ToastDialog *ui;
    QFrame *m_background;
    QTimer *m_timer = nullptr;
    int m_toastType = 0;
    int m_toastPosition = 0;
    QString pID;
    bool isPrivateChat = false;
    int m_toastHeight;
};
