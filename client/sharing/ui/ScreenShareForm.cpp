/*
 * Lays out one cell as a full-size button with picture, icon and title labels on top of it. The
 * labels let the mouse through, so a click lands on the button and leaves as sig_itemIsSelected
 * with the row and column. The owner has to set these two fields before the cell can be clicked,
 * and it also switches between the selected and the default style, because a cell does not know
 * about its neighbours.
 */
#include "ScreenShareForm.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace {
// The %1 takes an extra declaration for the button rule, or nothing.
const char *kButtonBase = "QPushButton{border:none;background-position:center;background-repeat:no-repeat;%1}"
                          "QToolTip{background:white;color:black;}";
}

ScreenShareForm::ScreenShareForm(QWidget *parent) : QWidget(parent)
{
    setObjectName("ScreenShareForm");
    setFixedSize(156, 125);
    // A sheet without a selector also applies to the children, so the labels set a fully
    // transparent background of their own.
    setStyleSheet("background-color: #564f82;");
    background = new QFrame(this);
    background->setGeometry(0, 0, 156, 125);
    background->setStyleSheet(".QFrame{background-color: #564f82; border-radius: 3px;}");
    shareOptionButton = new QPushButton(this);
    shareOptionButton->setObjectName("shareOptionButton");
    shareOptionButton->setGeometry(0, 2, 156, 120);
    shareOptionButton->setFlat(true);
    screenImage = new QLabel(this);
    screenImage->setObjectName("screenImage");
    screenImage->setGeometry(0, 11, 156, 80);
    screenImage->setAlignment(Qt::AlignCenter);
    screenImage->setStyleSheet("background-color: rgba(255, 255, 255, 0);");
    appIcon = new QLabel(this);
    appIcon->setObjectName("appIcon");
    appIcon->setGeometry(119, 73, 30, 30);
    appIcon->setAlignment(Qt::AlignCenter);
    appIcon->setStyleSheet("background-color: rgba(255, 255, 255, 0);");
    titleLabel = new QLabel(this);
    titleLabel->setObjectName("titleLabel");
    titleLabel->setGeometry(3, 98, 151, 20);
    titleLabel->setAlignment(Qt::AlignCenter);
    // Window titles come from other programs: never read as rich text.
    titleLabel->setTextFormat(Qt::PlainText);
    QFont font("Arial");
    font.setPixelSize(12);
    titleLabel->setFont(font);
    titleLabel->setStyleSheet("color: rgb(255, 255, 255);\nbackground-color:rgba(255, 255, 255, 0);");
    // Without this the labels would take the clicks meant for the button beneath them.
    for (QLabel *label : {screenImage, appIcon, titleLabel})
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    background->lower();
    connect(shareOptionButton, &QPushButton::clicked, this, &ScreenShareForm::on_shareOptionButton_clicked);
    setDefaultStyle();
}

// A null screenshot clears the picture, while a null icon leaves the icon label untouched.
void ScreenShareForm::setItemView(const QPixmap &screenshot, const QPixmap &icon, const QString &title)
{
    const QPixmap scaled = screenshot.isNull()
        ? QPixmap()
        : screenshot.scaled(screenImage->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    screenImage->setPixmap(scaled);
    if (!icon.isNull()) {
        // Puts the icon at the right edge of the scaled picture. A 1920 x 1080 shot becomes 142 x
        // 80, so x = 7 + 142 - 30 = 119. Without a screenshot x is 78 - 30 = 48.
        const int x = (width() - scaled.width()) / 2 + scaled.width() - appIcon->width();
        appIcon->move(x, appIcon->y());
        appIcon->setPixmap(icon.scaled(appIcon->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    // A title of 20 characters stays whole; one of 21 becomes 20 plus three dots.
    titleLabel->setText(title.size() > 20 ? title.left(20) + "..." : title);
}

void ScreenShareForm::setSelectedStyle()
{
    // This replaces the whole sheet, so the hover picture is gone until setDefaultStyle puts it
    // back.
    shareOptionButton->setStyleSheet(
        QString(kButtonBase).arg("background-image:url(:/Images/images/bg_share_selected.png);"));
}

void ScreenShareForm::setDefaultStyle()
{
    shareOptionButton->setStyleSheet(QString(kButtonBase).arg("") +
                                     "QPushButton:hover{background-image:url(:/Images/images/bg_share_hover.png);}");
}

void ScreenShareForm::on_shareOptionButton_clicked() { emit sig_itemIsSelected(row, column); }

// The button leaves strips of 2 px above and 3 px below; accepting the press there keeps it from
// travelling on to the parent widget.
void ScreenShareForm::mousePressEvent(QMouseEvent *event) { event->accept(); }
