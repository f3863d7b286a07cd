#pragma once

#include "Share_Window.h"

#include <QWidget>

class QFrame;
class QLabel;
class QPushButton;

// One 156 x 125 cell of the share picker: the thumbnail, the owner's icon and
// the title (plain text, cut to 20 characters). A click anywhere selects it.
class ScreenShareForm : public QWidget {
    Q_OBJECT

public:
    explicit ScreenShareForm(QWidget *parent = nullptr);

    void setItemView(const QPixmap &screenshot, const QPixmap &icon, const QString &title);
    void setSelectedStyle();
    void setDefaultStyle();

    int row = 0;
    int column = 0;
    Share_Window item;

signals:
    void sig_itemIsSelected(int row, int column);

public slots:
    void on_shareOptionButton_clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;

private:
    QFrame *background;
    QPushButton *shareOptionButton;
    QLabel *titleLabel;
    QLabel *screenImage;
    QLabel *appIcon;
};
