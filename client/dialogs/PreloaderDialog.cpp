/*
 * Provides a shared spinner window and places it relative to a rectangle or another window.
 * Callers fetch it with getInstance(), position it, and show or hide it themselves.
 */
#include "PreloaderDialog.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>

#include "ui_PreloaderDialog.h"

namespace {
// A QPointer becomes null when the dialog is deleted, so getInstance() never hands out a dangling
// pointer.
QPointer<PreloaderDialog> g_instance;
}

PreloaderDialog *PreloaderDialog::getInstance()
{
    if (!g_instance)
        g_instance = new PreloaderDialog(nullptr);
    return g_instance.data();
}

PreloaderDialog::PreloaderDialog(QWidget *parent) : Draggable(parent), ui(new Ui::PreloaderDialog)
{
    ui->setupUi(this);
    m_background = FramelessFrame::apply(this, FramelessFrame::kToolFlags,
                                          QString::fromLatin1(FramelessFrame::kStandardBody), false);
    // The spinner keeps running whether the indicator is shown or hidden.
    FramelessFrame::playBusyAnimation(ui->preloader);
    activateWindow();
    raise();
}

PreloaderDialog::~PreloaderDialog()
{
    delete ui;
}

void PreloaderDialog::setPos(bool centred, int x, int y, int w, int h)
{
    QScreen *screen = QGuiApplication::screenAt(QPoint(x, y));
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    if (centred) {
        move(x + w / 2 - width() / 2 + area.left(), y + h / 2 - height() / 2 + area.top());
        return;
    }
    int px = x + w / 2 - width() / 2;
    if (px < area.left())
        px = area.left();
    else if (px > area.right())
        px = area.right() - width();
    int py;
    // With a work area from 0 to 1039, h = 900 gives 920, which fits, so the indicator goes to
    // 935. With h = 1030 the sum is 1050, so it goes above y instead.
    if (h + 20 < area.top())
        py = area.top();
    else if (h + 20 <= area.bottom())
        py = h + 35;
    else
        py = y - height() - 35;
    move(px, py);
}

void PreloaderDialog::moveBelow(QWidget *window)
{
    // Without a window the indicator keeps its position.
    if (!window)
        return;
    const QRect g = window->geometry();
    move(g.left(), g.bottom() + 20);
}
