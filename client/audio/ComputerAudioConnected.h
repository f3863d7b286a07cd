#pragma once

#include "FramelessFrame.h"

#include <QDialog>

class KelmoraConference;
class QFrame;
class QTimer;

namespace Ui {
class ComputerAudioConnected;
}

// The popup under the home window's audio button while the user's audio is
// connected (computer audio or phone): shows whether the user's leg is muted,
// mutes or unmutes it and the other participants, and starts the hang-up
// choice. Everything goes through the session controller. GUI thread only.
class ComputerAudioConnected : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT

public:
    ComputerAudioConnected(QWidget *parent, bool isComputerAudio);
    ~ComputerAudioConnected() override;

    void updateMuteButtons(bool them);
    // The mute-status period (1000 ms); tests shorten it.
    void setStatusInterval(int ms);
    bool statusTimerRunning() const { return m_timer != nullptr; }

signals:
    void sig_closeAudioDialog();

public slots:
    void on_hangUpComputerAudioButton_clicked();
    void on_muteMeButton_clicked();
    void on_muteThemButton_clicked();
    void on_updateMuteStatusTimer();
    void on_muteUnmuteComplete();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void stopTimer();
    bool backgroundNames(const char *computer, const char *phone) const;
    void setBackground(const char *computer, const char *phone);

    Ui::ComputerAudioConnected *ui;
    QFrame *m_background = nullptr;
    KelmoraConference *controller;
    QTimer *m_timer = nullptr;
    int m_participantId = 0;
    bool isComputerAudio = true;
    bool m_muteMeInProgress = false;
    bool m_muteThemInProgress = false;
    bool m_unmuteMeInProgress = false;
    bool m_unmuteThemInProgress = false;
};
