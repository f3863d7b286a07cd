/*
 * Fills a three-column grid with the screens and application windows that can be shared and
 * reports the user's choice by signal. A refresh collects items, rebuilds the cells and restores
 * the selection, then starts the timer for the next round. Mouse clicks and arrow keys both end in
 * on_tableWidget_currentCellChanged, which alone copies a cell's id and type into selectedID and
 * selectedType. The share buttons and keys emit these two values, so they have to match the
 * highlighted cell. The dialog does not close itself on a choice or a cancel; the receiver of the
 * signals does that.
 */
#include "SharingOptionsDialog.h"

#include <algorithm>

#include "MeetingInterface.h"
#include "Monitor.h"
#include "PlatformUtilities.h"
#include "ScreenShareForm.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QTableWidget>
#include <QTimer>

#define PICKER_LOG(...) MeetingInterface::LogMessage(INFO, "sharingoptionsdialog", __func__, __LINE__, __VA_ARGS__)

namespace {
// The pause between the end of one refresh and the start of the next.
constexpr int kRefreshMs = 10000;
constexpr int kColumns = 3;

// The four values are filled in with one arg call, so a percent sign inside a file name would not
// be taken for a placeholder.
QString buttonStyle(const QString &normal, const QString &pressed, const QString &hover)
{
    const QString base = ":/Images/images/";
    // Stretched to the button: the pictures are drawn larger than the form's buttons.
    return QString("QPushButton{border:none;border-image:url(%1%2);}"
                   "QPushButton:pressed{border-image:url(%1%3);}"
                   "QPushButton:hover{border-image:url(%1%4);}"
                   "QToolTip{background:white;color:black;}")
        .arg(base, normal, pressed, hover);
}

QLabel *textLabel(QWidget *parent, const QString &text, int pixelSize, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(geometry);
    QFont font("Arial");
    font.setPixelSize(pixelSize);
    label->setFont(font);
    label->setStyleSheet("color:white");
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}
} // namespace

SharingOptionsDialog::SharingOptionsDialog(QWidget *parent, bool showRecordButton, bool centreOnScreen)
    : FramelessFrame::Draggable<QDialog>(parent)
{
    setObjectName("SharingOptionsDialog");
    setWindowTitle("Dialog");
    resize(500, 442);
    setStyleSheet("background-color: #564f82;");
    setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_AlwaysShowToolTips);
    setModal(true);
    background = new QFrame(this);
    background->setGeometry(rect());
    background->setStyleSheet(".QFrame{background-color: #564f82; border: 2px solid rgb(86,79,130); border-radius: 10px;}");

    QPushButton *close = imageButton("closeButton", "close", "Close", QRect(10, 10, 20, 20));
    close->setStyleSheet("QPushButton{border:none;image:url(:/Images/images/close.png);}"
                         "QPushButton:hover{image:url(:/Images/images/close_hover.png);}");
    textLabel(this, "Share Your Screen", 26, QRect(23, 24, 352, 30))->setObjectName("titleLabel");
    textLabel(this, "Choose the screen or application to present.", 15, QRect(23, 62, 352, 17))
        ->setObjectName("descriptionLabel");
    // Both share buttons end at x 297 (97 + 200 and 142 + 155), leaving the same 24 px gap to
    // Cancel. Only one of them is visible.
    shareAndRecordButton = imageButton("shareAndRecordButton", "share_record", "share and record", QRect(97, 386, 200, 40));
    QPushButton *cancel = imageButton("cancelButton", "cancel_default", "Cancel", QRect(321, 386, 154, 40));
    cancel->setStyleSheet(buttonStyle("cancel_default.png", "cancel_default.png", "cancel_hover1.png"));
    shareButton = imageButton("shareButton", "share", "Share", QRect(142, 386, 155, 40));
    shareButton->setDefault(true);
    // The bundle carries no share-button images: a drawn face with its label.
    for (QPushButton *button : {shareButton, shareAndRecordButton}) {
        button->setText(button == shareButton ? "Share" : "Share and Record");
        // Replaces the picture style set by imageButton. The pressed rule comes after the hover
        // rule because a pressed button is usually hovered too, and of two equal rules Qt applies
        // the later one.
        button->setStyleSheet("QPushButton{border:none;border-radius:5px;color:white;font:bold 16px Arial;"
                              "background-color:rgb(238, 75, 130);}"
                              "QPushButton:hover{background-color:rgb(248, 105, 155);}"
                              "QPushButton:pressed{background-color:rgb(200, 55, 110);}"
                              "QToolTip{background:white;color:black;}");
    }
    shareButton->setVisible(!showRecordButton);
    shareAndRecordButton->setVisible(showRecordButton);

    auto *frame = new QFrame(this);
    frame->setObjectName("frame");
    frame->setGeometry(0, 96, 500, 271);
    frame->setFocusPolicy(Qt::StrongFocus);
    tableWidget = new QTableWidget(frame);
    tableWidget->setObjectName("tableWidget");
    tableWidget->setGeometry(16, 0, 483, 273);
    tableWidget->horizontalHeader()->hide();
    tableWidget->verticalHeader()->hide();
    tableWidget->setShowGrid(false);
    tableWidget->setFrameShape(QFrame::NoFrame);
    tableWidget->setColumnCount(kColumns);
    // Three columns of 156 px take 468 of the 483 px, which leaves room for the 8 px scroll bar.
    // The width matches that of a ScreenShareForm.
    for (int c = 0; c < kColumns; ++c)
        tableWidget->setColumnWidth(c, 156);
    tableWidget->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tableWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tableWidget->setStyleSheet("QTableWidget::item{background:#564f82;} QTableWidget::item:selected{background:#564f82;}"
                               "QScrollBar:vertical{width:8px;background:rgba(179,170,196,0.2);}"
                               "QScrollBar::handle:vertical{background:rgb(179,170,196);min-height:20px;}"
                               "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}");
    // The grid gets key presses first when it has the focus, so they are caught in eventFilter.
    tableWidget->installEventFilter(this);
    for (int y : {95, 368}) {
        auto *divider = new QFrame(this);
        divider->setObjectName(y == 95 ? "top_divider" : "bottom_divider");
        divider->setGeometry(0, y, 500, 1);
        divider->setStyleSheet("background-color: rgb(120, 112, 160);");
    }
    background->lower();

    connect(close, &QPushButton::clicked, this, &SharingOptionsDialog::on_closeButton_clicked);
    connect(cancel, &QPushButton::clicked, this, &SharingOptionsDialog::on_cancelButton_clicked);
    connect(shareButton, &QPushButton::clicked, this, &SharingOptionsDialog::on_shareButton_clicked);
    connect(shareAndRecordButton, &QPushButton::clicked, this, &SharingOptionsDialog::on_shareAndRecordButton_clicked);
    connect(tableWidget, &QTableWidget::currentCellChanged, this,
            &SharingOptionsDialog::on_tableWidget_currentCellChanged);

    const QRect area = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect();
    // On a work area of 1920 x 1040 at the origin, the 500 x 442 dialog lands at (959 - 250, 519 -
    // 221) = (709, 298).
    if (centreOnScreen || !parent)
        move((area.left() + area.right()) / 2 - width() / 2, (area.top() + area.bottom()) / 2 - height() / 2);
    else
        move(parent->geometry().center() - rect().center());
    // Centred on a window at a screen edge (the home window sits at the top)
    // the picker would start off the screen: keep it inside the work area.
    if (!area.isEmpty()) {
        // On that work area x is held between 0 and 1420. The inner max matters when the area is
        // narrower than the dialog: std::clamp needs an upper bound that is not below the lower
        // one, and the left edge then wins.
        const int x = std::clamp(pos().x(), area.left(), std::max(area.left(), area.right() - width() + 1));
        const int y = std::clamp(pos().y(), area.top(), std::max(area.top(), area.bottom() - height() + 1));
        move(x, y);
    }
    // Comes last, because the first refresh already fills tableWidget and selects a cell.
    showThumbnails();
}

SharingOptionsDialog::~SharingOptionsDialog()
{
    refreshTimer->stop();
    items.clear();
}

// The picture names are built from one stem: share gives share.png, share_pressed.png and
// share_hover.png. The button takes no focus, so Return and Space are left to handleKey and do not
// click it.
QPushButton *SharingOptionsDialog::imageButton(const char *name, const QString &images, const QString &tip,
                                               const QRect &geometry)
{
    auto *button = new QPushButton(this);
    button->setObjectName(name);
    button->setGeometry(geometry);
    button->setFlat(true);
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
    button->setToolTip(tip);
    button->setStyleSheet(buttonStyle(images + ".png", images + "_pressed.png", images + "_hover.png"));
    return button;
}

// Meant to run once, from the constructor: each call would create another timer. The first refresh
// runs directly, so the grid is filled before the dialog is shown.
void SharingOptionsDialog::showThumbnails()
{
    refreshTimer = new QTimer(this);
    connect(refreshTimer, &QTimer::timeout, this, &SharingOptionsDialog::on_refreshIcons);
    on_refreshIcons();
}

void SharingOptionsDialog::on_refreshIcons()
{
    PICKER_LOG("on_refreshIcons");
    // The timer is stopped during the work and started at the end, so the interval counts from a
    // finished refresh however long the screenshots take.
    refreshTimer->stop();
    items.clear();
    showScreenAndApplicationItems();
    buildGrid();
    refreshTimer->start(kRefreshMs);
}

// Appends the screens before the windows, which makes the first screen the fallback selection in
// buildGrid.
void SharingOptionsDialog::showScreenAndApplicationItems()
{
    PICKER_LOG("showScreenAndApplicationItems");
    std::unique_ptr<Monitor> monitors(Monitor::create());
    const QList<MonitorInfo> list = monitors->getMonitors();
    for (int i = 0; i < list.size(); ++i) {
        for (QScreen *screen : QGuiApplication::screens()) {
            // Monitors and Qt screens are matched by name. One without a match is left out, but
            // the others keep their index: if the second of three is missing, the ids are 0 and 2
            // and the titles Screen 1 and Screen 3.
            if (screen->name() != list[i].name)
                continue;
            const QRect g = screen->geometry();
            QPixmap shot = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
            // ScreenShareForm uses the pixmap's width as widget pixels when it places the icon,
            // which holds only at a ratio of 1.
            shot.setDevicePixelRatio(1);
            items.append(Share_Window{QString::number(i), QString("Screen %1").arg(i + 1), "Monitor", shot, shot.size(),
                                      QPixmap()});
            break;
        }
    }
    for (const ApplicationWindow &window : getApplicationWindowList())
        items.append(Share_Window{window.id, window.title, "Application", QPixmap::fromImage(window.screenshot),
                                  window.size, QPixmap::fromImage(window.icon)});
}

// Throws away all cells and builds new ones from items, so pointers to cells are not valid across
// a refresh.
void SharingOptionsDialog::buildGrid()
{
    for (int r = 0; r < tableWidget->rowCount(); ++r)
        for (int c = 0; c < kColumns; ++c)
            if (QWidget *cell = tableWidget->cellWidget(r, c))
                cell->deleteLater();
    // Read before the rebuild, because selecting a cell further down overwrites both fields.
    const int previousId = selectedID;
    const QString previousType = selectedType;
    // Clearing and resizing the table can change the current cell. Blocked signals keep the
    // handler from picking a selection out of a half-built grid.
    tableWidget->blockSignals(true);
    tableWidget->clearContents();
    // Rounds up to full rows: 7 items give 9 / 3 = 3 rows, and no items give 0.
    tableWidget->setRowCount((items.size() + kColumns - 1) / kColumns);
    int current = -1;
    for (int k = 0; k < items.size(); ++k) {
        tableWidget->setRowHeight(k / kColumns, 125);
        auto *cell = new ScreenShareForm();
        // Item 4 lands in row 1, column 1. The cell keeps both numbers to name itself when it is
        // clicked.
        cell->row = k / kColumns;
        cell->column = k % kColumns;
        cell->item = items[k];
        cell->setItemView(items[k].windowScreenShot, items[k].icon, items[k].windowTitle);
        connect(cell, &ScreenShareForm::sig_itemIsSelected, this, &SharingOptionsDialog::on_itemIsSelected);
        // The table takes ownership of the cell here.
        tableWidget->setCellWidget(cell->row, cell->column, cell);
        // The type is compared as well, because a monitor index and a window id are different
        // kinds of number and could be equal.
        if (items[k].windowID.toInt() == previousId && items[k].windowType == previousType)
            current = k;
    }
    tableWidget->blockSignals(false);
    // The selection survives a refresh by id; a window that closed falls back to the first screen.
    const int k = current >= 0 ? current : 0;
    // With nothing to show, the fields fall back to monitor 0, so no id from an earlier grid
    // remains.
    if (items.isEmpty()) {
        selectedID = 0;
        selectedType = "Monitor";
        return;
    }
    tableWidget->setCurrentCell(k / kColumns, k % kColumns);
    // setCurrentCell emits nothing if the cell was already current, so the handler is also called
    // directly to style the new cell. If it did emit, the second run repeats the same result.
    on_tableWidget_currentCellChanged(k / kColumns, k % kColumns, -1, -1);
}

// The previous position is not used, so direct callers pass -1.
void SharingOptionsDialog::on_tableWidget_currentCellChanged(int currentRow, int currentColumn, int, int)
{
    auto *cell = qobject_cast<ScreenShareForm *>(tableWidget->cellWidget(currentRow, currentColumn));
    // The last row can have empty places: with 7 items, row 2 holds a cell only in column 0.
    // Moving onto an empty place sends the selection back to the first cell, and without a first
    // cell nothing changes.
    if (!cell) {
        cell = qobject_cast<ScreenShareForm *>(tableWidget->cellWidget(0, 0));
        if (!cell)
            return;
        tableWidget->setCurrentCell(0, 0);
    }
    // All cells are reset before one is marked, so the handler need not know which cell was
    // highlighted before.
    for (int r = 0; r < tableWidget->rowCount(); ++r)
        for (int c = 0; c < kColumns; ++c)
            if (auto *other = qobject_cast<ScreenShareForm *>(tableWidget->cellWidget(r, c)))
                other->setDefaultStyle();
    cell->setSelectedStyle();
    // toInt reads decimal text and gives 0 if the text is not a number that fits an int.
    selectedID = cell->item.windowID.toInt();
    selectedType = cell->item.windowType;
    PICKER_LOG("Handle: 0x%X Title: %s", unsigned(selectedID), qUtf8Printable(cell->item.windowTitle));
}

void SharingOptionsDialog::on_itemIsSelected(int row, int column)
{
    // Moves the table's current cell along with the click, so the arrow keys go on from there. The
    // direct call covers a click on the cell that is already current.
    tableWidget->setCurrentCell(row, column);
    on_tableWidget_currentCellChanged(row, column, -1, -1);
}

// Both share buttons send the same signal with the same values.
void SharingOptionsDialog::on_shareButton_clicked() { emit sig_shareScreenOrApp(selectedID, selectedType); }
void SharingOptionsDialog::on_shareAndRecordButton_clicked() { emit sig_shareScreenOrApp(selectedID, selectedType); }
void SharingOptionsDialog::on_cancelButton_clicked() { emit sig_closeSharingOptionsDialog(); }
void SharingOptionsDialog::on_closeButton_clicked() { emit sig_closeSharingOptionsDialog(); }
void SharingOptionsDialog::on_hotKeyEvent() { emit sig_closeSharingOptionsDialog(); }

// Returns whether the key was used. The event filter needs this to swallow the key, while
// keyPressEvent ignores it.
bool SharingOptionsDialog::handleKey(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Space) {
        emit sig_shareScreenOrApp(selectedID, selectedType);
        return true;
    }
    if (key == Qt::Key_Escape) {
        emit sig_closeSharingOptionsDialog();
        return true;
    }
    return false;
}

bool SharingOptionsDialog::eventFilter(QObject *watched, QEvent *event)
{
    // Handled here once: the grid would pass Escape on to the dialog, which
    // would then report the same key press a second time.
    if (watched == tableWidget && event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent *>(event)->key()))
        return true;
    // Keys that handleKey does not use, such as the arrows, go on to the table, which moves the
    // current cell.
    return FramelessFrame::Draggable<QDialog>::eventFilter(watched, event);
}

// QDialog's own handler is not called, so Escape does not reject the dialog and Return does not
// click the default button; both go out as signals.
void SharingOptionsDialog::keyPressEvent(QKeyEvent *event) { handleKey(event->key()); }

