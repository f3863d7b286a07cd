#pragma once

#include <QDialog>

#include "FramelessFrame.h"

namespace Ui {
class ChatSymbols;
}

// The legend of the chat panel's icons, shown beside the panel.
class ChatSymbols : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT
public:
    explicit ChatSymbols(QWidget *parent);
    ~ChatSymbols() override;

signals:
    void sig_chatSymbolsHidden();

public slots:
    void on_unhideAllWindows(bool isUnhide);

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    Ui::ChatSymbols *ui;
    QFrame *m_background;
};
