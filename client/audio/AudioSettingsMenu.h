#pragma once

#include "FramelessFrame.h"

#include <QDialog>

class KelmoraConference;
class QFrame;

namespace Ui {
class AudioSettingsMenu;
}

// The audio menu under the home window's audio button: computer audio,
// dial-in by phone and "Call My Phone", each relayed through the session
// controller. Built only when computer audio or the call-me option is
// possible. GUI thread only.
class AudioSettingsMenu : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT

public:
    AudioSettingsMenu(QWidget *parent, bool callMeOffered);
    ~AudioSettingsMenu() override;

signals:
    void sig_closeAudioMenuDialog();

public slots:
    void on_callMyPhone_clicked();
    void on_computerAudio_clicked();
    void on_dialInByPhone_clicked();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::AudioSettingsMenu *ui;
    QFrame *m_background = nullptr;
    KelmoraConference *controller;
    bool m_voip = false;
};
