/*
 * Shows the offer of an update, has the session controller download the package and then displays
 * where it was saved. The constructor connects the controller's answers; Update Now checks the
 * URL, starts the download and swaps the buttons for a busy animation, and on_setupDownloaded
 * swaps that for the path. Close, Escape and a refused URL go through cancelUpdate, which aborts
 * and signals, while Update Later signals without aborting. packagePath serves as both the
 * download target and the displayed path, so the two cannot differ.
 */
#include "VersionUpdateDialog.h"

#include "ui_VersionUpdateDialog.h"

#include "ImagesResource.h"
#include "MeetingInterface.h"
#include "SessionControllerLink.h"
#include "Utilities.h"

#include <QDir>
#include <QFontMetrics>
#include <QStringList>
#include <QKeyEvent>
#include <QMovie>
#include <QUrl>

namespace {

constexpr const char *kSource = "../versionupdatedialog";
// Update Now moves into the middle when Update Later is hidden.
constexpr int kMandatoryShift = 80;

// %1 takes the focus outline colour.
const char *const kCloseStyle =
    "QPushButton{border:none;}QPushButton{background-position: center center;}QPushButton{background-image:"
    "url(:/Images/images/close.png);}QPushButton{background-repeat: no-repeat;}QToolTip{background:white;"
    "color:black;}QPushButton:focus{outline:0.5px solid %1;border-radius:10px;}QPushButton:hover{"
    "background-image:url(:/Images/images/close_hover.png);}";
// %1 takes the focus outline colour and %2 the stem of the image names: "update_now" yields
// update_now_default.png, update_now_pressed.png and update_now_hover.png.
const char *const kUpdateButtonStyle =
    "QPushButton{border:none;}QPushButton{background-color:transparent;}QPushButton{background-image:"
    "url(:/Images/images/%2_default.png);}QPushButton{background-position: center center;}QPushButton "
    "{background-repeat: no-repeat;}QToolTip{background:white;color:black;}QPushButton:focus{outline:0.5px "
    "solid %1;border-radius:5px;}QPushButton:pressed{background-image:url(:/Images/images/%2_pressed.png);}"
    "QPushButton:hover{background-image:url(:/Images/images/%2_hover.png);}";

QString outline()
{
    return QString::fromLatin1(FramelessFrame::kFocusOutlineColor);
}

} // namespace

VersionUpdateDialog::VersionUpdateDialog(QWidget *parent, const QString &updateUrl, bool mandatory)
    : QDialog(parent), ui(new Ui::VersionUpdateDialog), m_updateUrl(updateUrl), m_mandatory(mandatory)
{
    kcInitImages();
    ui->setupUi(this);
    m_background = FramelessFrame::apply(this, FramelessFrame::kDialogFlags);
    ui->closeButton->setStyleSheet(QString::fromLatin1(kCloseStyle).arg(outline()));
    ui->updateNow->setStyleSheet(QString::fromLatin1(kUpdateButtonStyle).arg(outline(), QStringLiteral("update_now")));
    ui->updateLater->setStyleSheet(
        QString::fromLatin1(kUpdateButtonStyle).arg(outline(), QStringLiteral("update_later")));
    for (QWidget *button : std::initializer_list<QWidget *>{ui->closeButton, ui->updateNow, ui->updateLater})
        button->setAttribute(Qt::WA_MacShowFocusRect, false);
    FramelessFrame::setArialPixelSize(ui->title, 24);
    FramelessFrame::setArialPixelSize(ui->description, 15);
    ui->progressBar->hide();
    if (m_mandatory) {
        ui->updateLater->hide();
        // Has to follow setupUi, which sets the position being shifted: a button at x 100 ends at
        // 180.
        ui->updateNow->move(ui->updateNow->x() + kMandatoryShift, ui->updateNow->y());
    }
    Utilities::getInstance()->placeWindow(this);
    // Connects to a controller that already exists and does not create one. Without it the dialog
    // still opens, but Update Now is refused.
    if (SessionControllerLink *controller = SessionControllerLink::instance()) {
        connect(controller, &SessionControllerLink::sig_escapeKeyPressed, this, &VersionUpdateDialog::on_hotKeyEvent);
        connect(controller, &SessionControllerLink::sig_latestSetupDownloaded, this,
                &VersionUpdateDialog::on_setupDownloaded);
    }
}

VersionUpdateDialog::~VersionUpdateDialog()
{
    delete ui;
}

QString VersionUpdateDialog::packagePath()
{
    // The file name is fixed and does not depend on the update URL, so the URL has no say in where
    // the package lands.
    return QDir(Utilities::getInstance()->getApplicationDataFolderPath()).filePath(QStringLiteral("KelmoraConference.pkg"));
}

QString VersionUpdateDialog::breakAtSeparators(const QString &path, const QFontMetrics &metrics, int width)
{
    QStringList lines;
    QString line;
    const QStringList parts = path.split(QDir::separator());
    for (int i = 0; i < parts.size(); ++i) {
        // Every piece but the first carries its separator in front, so joining the pieces gives
        // the path back. With one unit per character and width 10, "/home/user/data" fills the
        // first line with "/home/user" (exactly 10 still fits) and puts "/data" on the second.
        const QString piece = i == 0 ? parts.at(i) : QDir::separator() + parts.at(i);
        if (!line.isEmpty() && metrics.horizontalAdvance(line + piece) > width) {
            lines << line;
            line = piece;
        } else {
            line += piece;
        }
        // A single folder name wider than the label is cut anywhere.
        while (metrics.horizontalAdvance(line) > width && line.size() > 1) {
            // Tries ever shorter beginnings until one fits. At least one character is cut off each
            // time, so the loop ends even when a single character is wider than the label. At
            // width 4, "/abcdefg" gives "/abc", and "defg" stays in line for the next piece to
            // join.
            int fit = line.size() - 1;
            while (fit > 1 && metrics.horizontalAdvance(line.left(fit)) > width)
                --fit;
            lines << line.left(fit);
            line = line.mid(fit);
        }
    }
    // An empty path yields no lines and so an empty text.
    if (!line.isEmpty())
        lines << line;
    return lines.join(QLatin1Char('\n'));
}

QString VersionUpdateDialog::descriptionText() const
{
    return ui->description->text();
}

void VersionUpdateDialog::on_updateNow_clicked()
{
    SessionControllerLink *controller = SessionControllerLink::instance();
    // A package that did not come over verified TLS could be anybody's.
    if (QUrl(m_updateUrl).scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 || !controller) {
        MeetingInterface::LogMessage(WARNING, kSource, "on_updateNow_clicked", __LINE__,
                                     "update package not offered over HTTPS: update refused");
        // An empty URL has no scheme and ends here too. Without a controller, cancelUpdate skips
        // the abort but still signals and closes.
        cancelUpdate();
        return;
    }
    controller->setUpdateInProgress(true);
    controller->fileDownload(m_updateUrl, packagePath());
    // With the buttons hidden no second download can be started by a click; Close and Escape
    // remain as ways out.
    ui->updateLater->hide();
    ui->updateNow->hide();
    ui->description->hide();
    // The dialog is the movie's parent and frees it, because a QLabel does not take ownership of
    // the movie it shows.
    m_busy = new QMovie(QStringLiteral(":/Images/images/preloader_white_big.gif"), QByteArray(), this);
    ui->progressBar->setMovie(m_busy);
    m_busy->start();
    ui->progressBar->show();
}

void VersionUpdateDialog::on_setupDownloaded(int status)
{
    if (status != 200 && status != 204)
        return;
    // m_busy is null if the answer arrives without a click on Update Now in this dialog.
    if (m_busy)
        m_busy->stop();
    ui->progressBar->hide();
    ui->title->setText(QStringLiteral("Update Downloaded"));
    // breakAtSeparators splits at QDir::separator(), so the path has to be in native form first.
    const QString path = QDir::toNativeSeparators(packagePath());
    // The whole space under the title, and the path broken after its folder
    // separators: a path has no blanks for word wrap, so one long line would
    // run out of the label. The tool tip holds the path in one piece.
    ui->description->setGeometry(ui->description->x(), ui->description->y(), ui->description->width(),
                                 height() - ui->description->y() - 12);
    ui->description->setText(QStringLiteral("The update was saved to\n") +
                             breakAtSeparators(path, ui->description->fontMetrics(), ui->description->width()));
    ui->description->setToolTip(path);
    ui->description->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    ui->description->setTextInteractionFlags(Qt::TextSelectableByMouse);
    ui->description->show();
}

void VersionUpdateDialog::cancelUpdate()
{
    // Also reached when no download was started, for example by Close right after opening. The
    // abort is requested before the signal goes out, so directly connected listeners run after it.
    if (SessionControllerLink *controller = SessionControllerLink::instance())
        controller->fileDownloadAbort();
    // Carries the mandatory flag, so the receiver can tell a declined mandatory update from an
    // optional one.
    emit sig_versionUpdateCancel(m_mandatory);
    close();
}

void VersionUpdateDialog::on_updateLater_clicked()
{
    // No abort is needed: this button disappears as soon as a download starts.
    emit sig_versionUpdateCancel(m_mandatory);
    close();
}

void VersionUpdateDialog::on_closeButton_clicked()
{
    cancelUpdate();
}

void VersionUpdateDialog::on_hotKeyEvent()
{
    cancelUpdate();
}

void VersionUpdateDialog::keyPressEvent(QKeyEvent *event)
{
    // Without this, QDialog would answer Escape with reject(), hiding the dialog with neither
    // abort nor signal. Other keys stop here as well, so QDialog's handling of Enter does not run.
    if (FramelessFrame::isEscape(event))
        cancelUpdate();
}

void VersionUpdateDialog::mousePressEvent(QMouseEvent *event)
{
    m_drag.press(this, event);
}

void VersionUpdateDialog::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.move(this, event);
}
