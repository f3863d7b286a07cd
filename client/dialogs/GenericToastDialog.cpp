/*
 * Shows a short notice that announces its own expiry. The constructor places the window, fills in
 * the texts and starts a timer; update() then ends the timer and emits the signal, leaving the
 * removal to the receiver.
 */
#include "GenericToastDialog.h"

#include <QTimer>

#include "DialogSupport.h"
#include "ui_GenericToastDialog.h"

using namespace FramelessFrame;

GenericToastDialog::GenericToastDialog(QWidget *parent, QString title, QString information, int autoCloseMs)
    : Draggable(parent), ui(new Ui::GenericToastDialog)
{
    ui->setupUi(this);
    m_background = apply(this, kDialogFlags, QString::fromLatin1(kStandardBody), false);
    setAttribute(Qt::WA_DeleteOnClose);
    DialogSupport::placeWindowBelowParent(this);

    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(13);
    font.setBold(true);
    ui->title->setFont(font);
    ui->information->setFont(font);
    ui->title->setText(title);
    ui->information->setText(information);

    // Replaces the placement made above: a 300 px wide toast on an 800 px wide parent at x = 100
    // lands at 100 + 250 = 350.
    if (parent && parent->accessibleName() == QLatin1String("VideoCallingScreen")) {
        const QRect area = parent->geometry();
        move(area.left() + (area.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
    }

    m_timer = new QTimer(this);
    connect(m_timer, &QTimer::timeout, this, &GenericToastDialog::update);
    m_timer->start(autoCloseMs);
}

GenericToastDialog::~GenericToastDialog()
{
    delete ui;
}

void GenericToastDialog::update()
{
    if (m_timer) {
        m_timer->stop();
        // Deletion is deferred because this slot normally runs inside the timer's own timeout
        // signal.
        m_timer->deleteLater();
        m_timer = nullptr;
    }
    emit sig_destroyToast();
}
