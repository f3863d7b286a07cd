#pragma once

#include "ShareItemsModel.h"
#include "Share_Window.h"

#include "FramelessFrame.h"

#include <QDialog>
#include <QList>

class QFrame;
class QLabel;
class QPushButton;
class QTableWidget;
class QTimer;
class ScreenShareForm;

// The "Share Your Screen" picker: every screen and every shareable
// application window as a thumbnail cell of a three-column grid, refreshed
// every 10 s; reports the choice by sig_shareScreenOrApp(id, "Monitor" or
// "Application") or the dismissal by sig_closeSharingOptionsDialog(). It
// knows nothing of sessions. GUI thread.
class SharingOptionsDialog : public FramelessFrame::Draggable<QDialog> {
    Q_OBJECT

public:
    SharingOptionsDialog(QWidget *parent, bool showRecordButton, bool centreOnScreen);
    ~SharingOptionsDialog() override;

    void showThumbnails();
    void showScreenAndApplicationItems();
    QList<Share_Window> currentItems() const { return items; }
    int selectedId() const { return selectedID; }
    QString selectedKind() const { return selectedType; }
    QTableWidget *grid() const { return tableWidget; }

signals:
    void sig_shareScreenOrApp(int id, QString type);
    void sig_closeSharingOptionsDialog();

public slots:
    void on_shareButton_clicked();
    void on_shareAndRecordButton_clicked();
    void on_cancelButton_clicked();
    void on_closeButton_clicked();
    void on_tableWidget_currentCellChanged(int currentRow, int currentColumn, int previousRow, int previousColumn);
    void on_tableWidget_cellDoubleClicked(int, int) {}
    void on_itemIsSelected(int row, int column);
    void on_refreshIcons();
    void on_hotKeyEvent();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool handleKey(int key);
    void buildGrid();
    QPushButton *imageButton(const char *name, const QString &images, const QString &tip, const QRect &geometry);

    QFrame *background = nullptr;
    ShareItemsModel itemsModel;
    QList<Share_Window> items;
    int selectedID = 0;
    QString selectedType = "Monitor";
    QTimer *refreshTimer = nullptr;
    QTableWidget *tableWidget = nullptr;
    QPushButton *shareButton = nullptr;
    QPushButton *shareAndRecordButton = nullptr;
};
