#include "ScreenShareDialog.h"

#include "KelmoraConference.h"

#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>

ScreenShareDialog::ScreenShareDialog(QWidget *parent, int presenterMode)
    : FramelessFrame::Draggable<QDialog>(parent), m_presenterMode(presenterMode)
{
    setObjectName("ScreenShareDialog");
    setWindowTitle("Dialog");
    setFixedSize(175, 23);
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setStyleSheet("QDialog{background-color: rgb(238, 75, 130); border-radius: 4px;}");

    stopButton = new QPushButton(this);
    stopButton->setObjectName("screenSharingOnButton");
    stopButton->setGeometry(4, 4, 15, 15);
    stopButton->setFlat(true);
    stopButton->setToolTip("Stop Sharing");
    stopButton->setStyleSheet("QPushButton{border:1px solid white;background-color:white;border-radius:2px;}"
                              "QToolTip{background:white;color:black;}");
    screenSharingText = new QLabel("SCREEN SHARING ON", this);
    screenSharingText->setObjectName("screenSharingText");
    screenSharingText->setGeometry(18, 0, 125, 23);
    screenSharingText->setAlignment(Qt::AlignCenter);
    screenSharingText->setStyleSheet("color:white;\nbackground-color: transparent;");
    QFont font("Arial");
    font.setPixelSize(11);
    font.setBold(true);
    screenSharingText->setFont(font);
    returnRoleButton = new QPushButton(this);
    returnRoleButton->setObjectName("returnRoleButton");
    returnRoleButton->setGeometry(141, 5, 15, 15);
    returnRoleButton->setFlat(true);
    returnRoleButton->setStyleSheet("\nbackground-color:transparent;");
    returnRoleButton->setVisible(presenterMode == 1);
    screenSharingHide = new QPushButton(this);
    screenSharingHide->setObjectName("screenSharingHide");
    screenSharingHide->setGeometry(157, 4, 15, 15);
    screenSharingHide->setFlat(true);
    screenSharingHide->setToolTip("Hide");
    screenSharingHide->setText(QStringLiteral("\u25B2"));
    screenSharingHide->setStyleSheet("QPushButton{border:none;color:white;background-color:transparent;}");
    for (QPushButton *button : {stopButton, returnRoleButton, screenSharingHide}) {
        button->setAutoDefault(false);
        button->setFocusPolicy(Qt::NoFocus);
    }
    connect(stopButton, &QPushButton::clicked, this, &ScreenShareDialog::screenSharingOnButtonAction);
    connect(screenSharingHide, &QPushButton::clicked, this, &ScreenShareDialog::on_screenSharingHide_clicked);
    connect(returnRoleButton, &QPushButton::clicked, this, &ScreenShareDialog::on_returnRoleButton_clicked);

    // Top centre of the primary screen, out of the way of the shared content.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        move(area.center().x() - width() / 2, area.top());
    }
}

void ScreenShareDialog::screenSharingOnButtonAction()
{
    if (m_suppressNextStop) {
        m_suppressNextStop = false;
        return;
    }
    emit sig_stopScreenSharing();
}

void ScreenShareDialog::setHideButtonEnabled(bool enabled) { screenSharingHide->setEnabled(enabled); }

void ScreenShareDialog::on_screenSharingHide_clicked()
{
    m_mainHidden = !m_mainHidden;
    if (QWidget *main = parentWidget())
        main->setVisible(!m_mainHidden);
    KelmoraConference::getInstance()->emitHideChatDialog(m_mainHidden);
    screenSharingHide->setToolTip(m_mainHidden ? "Show" : "Hide");
}

// Handing the presenter role back belongs to the presenter-role machine, not built yet.
void ScreenShareDialog::on_returnRoleButton_clicked() {}

