/*
 * Runs a dialog with two faces: Dial-In, which lists the numbers and codes for a chosen location,
 * and Call Me, which has the conference ring the user's phone. Numbers, codes and call control
 * come from a ConferenceCallSource. m_callMeState decides which Call Me panel
 * on_callMeButton_clicked() shows, and updateConferenceCallInfoDialog() moves that state when the
 * source's call starts or ends. The layout is done by hand in pixels, so methods that open or
 * close a part must add and remove the same amounts. Closing normally goes through finish(), which
 * hangs up a call that is still ringing.
 */
#include "ConferenceCallInfoDialog.h"
#include "ui_ConferenceCallInfoDialog.h"

#include "ConferenceCallSource.h"
#include "ControllerConferenceCallSource.h"
#include "DialogSupport.h"
#include "ImagesResource.h"

#include <QFontMetrics>
#include <QKeyEvent>
#include <QListWidgetItem>
#include <QMouseEvent>
#include <QMovie>
#include <QRegularExpression>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace {

const char *const kSource = "conferencecallinfodialog";
// The setting holds the full location text, not the shortened one on screen, because the number
// lookups need the full text.
const QString kCountryKey = QStringLiteral("ConferenceCountry");
// The chooser box adds one row of 18 px above the numbers.
constexpr int kChooserRow = 18;
constexpr int kWidth = 400;
// Window heights of the Call Me face, all handed to setHeight(). The error strip accounts for 319
// - 284 = 35 px, the same 35 px by which the call-me button moves from 85 to 120. Change these
// four values together.
constexpr int kCallMeFormHeight = 284;
constexpr int kCallMeErrorHeight = 319;
constexpr int kCallPanelHeight = 321;
constexpr int kCancelledHeight = 310;
// Where the call-me button sits with and without the error strip above it.
constexpr int kCallMeButtonY = 85;
constexpr int kCallMeButtonErrorY = 120;

const QString kPink = QStringLiteral("rgb(238,75,130)");

// Takes the text before the first ", ": "Canada, Toronto" gives "Canada". A text without that
// separator comes back whole.
QString countryPart(const QString &location)
{
    return location.section(QStringLiteral(", "), 0, 0);
}

void setArialMT(QWidget *widget, int pixelSize, bool bold = false)
{
    QFont font(QStringLiteral("ArialMT"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    widget->setFont(font);
}

// The active and the inactive tab use the same two colours in opposite roles, so a pressed tab
// takes on the other's colour. The border rule is appended after "border:none" because the later
// rule wins.
QString tabStyle(bool active, bool bordered)
{
    const QString normal = active ? QStringLiteral("rgb(86,79,130)") : QStringLiteral("rgb(132,117,161)");
    const QString pressed = active ? QStringLiteral("rgb(132,117,161)") : QStringLiteral("rgb(86,79,130)");
    QString style = QStringLiteral("QPushButton{color:white;border:none;background-color:%1;}"
                                   "QPushButton:pressed{background-color:%2;}"
                                   "QPushButton:focus{outline:0px;}")
                        .arg(normal, pressed);
    if (bordered)
        style += QStringLiteral("QPushButton{border:2px solid %1;}").arg(normal);
    return style + QString::fromLatin1(FramelessFrame::kToolTipStyle);
}

// The picture buttons of the dialog: NAME.png, NAME_pressed.png, NAME_hover.png.
void pictureButton(QPushButton *button, const QString &name)
{
    FramelessFrame::stylePictureButton(button, name);
}

}  // namespace

ConferenceCallInfoDialog::ConferenceCallInfoDialog(QWidget *parent, ConferenceCallSource *source)
    : QDialog(parent)
    , ui(new Ui::ConferenceCallInfoDialog)
    , conference(source ? source : ControllerConferenceCallSource::instance())
{
    kcInitImages();
    // Read before applyLooks(), which ends in setTabLooks() and depends on it. The value is taken
    // once and holds for the life of the dialog.
    m_dialOutEnabled = conference->isCallMeEnabled();
    ui->setupUi(this);
    backgroundFrame = FramelessFrame::apply(this, FramelessFrame::kDialogFlags);
    placeWindow();

    ui->closeButton->move(10, 10);
    ui->closeButton->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->callPhoneNumber->setAttribute(Qt::WA_MacShowFocusRect, false);
    applyLooks();

    m_callMeState = kIdle;
    setArialMT(ui->countryName, 15);
    setArialMT(ui->selectCountry, 12);
    ui->selectCountry->setCursor(Qt::PointingHandCursor);

    // Sets m_selectedCountry, which the number lookup below and the toll-free and Call Me checks
    // further down all use.
    chooseInitialLocation();
    showDialInNumbers(m_selectedCountry);

    QString hostCode;
    QString conferenceCode;
    conference->getConferenceCodes(hostCode, conferenceCode);
    // An empty code leaves the text of the form untouched.
    if (!conferenceCode.isEmpty()) {
        ui->conferenceCodeValue->setText(conferenceCode);
        setArialMT(ui->conferenceCode, 15);
        setArialMT(ui->conferenceCodeValue, 15);
    }
    if (!hostCode.isEmpty()) {
        ui->hostCodeValue->setText(hostCode);
        setArialMT(ui->hostCode, 15);
        setArialMT(ui->hostCodeValue, 15);
    }

    // Leaves just the Dial-In face with its chooser closed. Later methods test isHidden() on these
    // widgets to learn the current state, so they have to be hidden explicitly here.
    for (QWidget *widget : {static_cast<QWidget *>(ui->countrySelectionButton), static_cast<QWidget *>(ui->downArrow),
                            static_cast<QWidget *>(ui->countryListWidget), static_cast<QWidget *>(ui->saveButton),
                            static_cast<QWidget *>(ui->callMeFrame), static_cast<QWidget *>(ui->errorFrame),
                            static_cast<QWidget *>(ui->weAreCallingFrame),
                            static_cast<QWidget *>(ui->callConnectedFrame)})
        widget->hide();
    setTabOrder(ui->dialInButton, ui->callMeButton);
    setTabOrder(ui->callMeButton, ui->selectCountry);
    ui->selectCountry->setFocus();

    // Zero means that there is no Dial-In height to restore.
    m_savedFrameHeight = 0;
    // Remembers which kind of layout is in place, so that picking another location rebuilds it
    // only when toll-free appears or disappears.
    m_tollFreeShown = tollFreeFor(m_selectedCountry);

    // Without Call Me the dialog has one face, so the Dial-In tab becomes a plain heading that
    // cannot be clicked or focused.
    if (!m_dialOutEnabled) {
        for (QWidget *widget : {static_cast<QWidget *>(ui->callMeFrame), static_cast<QWidget *>(ui->callMeButton),
                                static_cast<QWidget *>(ui->verticalLine), static_cast<QWidget *>(ui->horizontolTop),
                                static_cast<QWidget *>(ui->horizontalBottom)})
            widget->hide();
        ui->dialInButton->setStyleSheet(QStringLiteral(
            "QPushButton{background:transparent;color:rgb(179,170,196);text-align:left;padding-left:24px;border:none;}"));
        ui->dialInButton->setFocusPolicy(Qt::NoFocus);
        ui->dialInButton->setEnabled(false);
        setArialMT(ui->dialInButton, 15, true);
    }

    fillLocationList();
    // The order of the two operands matters: checkCallMeAvailable() also shows the Call Me button,
    // and with calling out disabled it must not run, or the button hidden above would come back.
    m_callMeAvailable = m_dialOutEnabled && checkCallMeAvailable(m_selectedCountry);
    // Comes after the checks, since both flags choose the layout.
    adjustDialInLayout(m_callMeAvailable, m_tollFreeShown);

    m_phoneNumber = conference->callMePhoneNumber();
    ui->callPhoneNumber->setText(m_phoneNumber);
}

ConferenceCallInfoDialog::~ConferenceCallInfoDialog()
{
    delete ui;
}

// Sets the styles and fonts that do not depend on the location. Later changes of look go through
// setPhoneFieldLook() and setTabLooks(), which are called here for their starting state.
void ConferenceCallInfoDialog::applyLooks()
{
    FramelessFrame::stylePictureButton(ui->closeButton, QStringLiteral("close"), QStringLiteral("close_hover"),
                                       QString());
    // Appended to the style just set, so this background is added without losing the pictures.
    ui->closeButton->setStyleSheet(ui->closeButton->styleSheet() +
                                   QStringLiteral("QPushButton{background-color:rgb(86,79,130);}"));
    pictureButton(ui->callMeButtonPhone, QStringLiteral("callme"));
    pictureButton(ui->joinMeetingButton, QStringLiteral("join-meeting"));
    // "cancel" is drawn for 160 x 46 buttons; here it is scaled into 155 x 40.
    ui->dialInCancelButton->setStyleSheet(
        QStringLiteral("QPushButton{border-image:url(:/Images/images/cancel.png);}"
                       "QPushButton:hover{border-image:url(:/Images/images/cancel_hover.png);}"
                       "QPushButton:pressed{border-image:url(:/Images/images/cancel_pressed.png);}"
                       "QPushButton:focus{outline:0.5px solid #A296B7;border-radius:5px;}") +
        QString::fromLatin1(FramelessFrame::kToolTipStyle));
    pictureButton(ui->saveButton, QStringLiteral("save_small"));
    pictureButton(ui->cancelButton, QStringLiteral("cancel_con"));
    pictureButton(ui->disconnectButton, QStringLiteral("disconnect"));
    ui->downArrow->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;background-image:url(:/Images/images/arrow_dark.png);"
        "background-repeat:no-repeat;background-position:center center;}"
        "QPushButton:focus{outline:0.5px solid #A296B7;border-radius:5px;}"));
    ui->errorButton->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;background-image:url(:/Images/images/ic_error_cross_small.png);"
        "background-repeat:no-repeat;background-position:center center;}"));
    ui->staticTandrelIcon->setStyleSheet(QStringLiteral(
        "QPushButton{border:none;background-image:url(:/Images/images/ic-tandrel.png);"
        "background-repeat:no-repeat;background-position:center center;}"));

    const QString white = QString::fromLatin1(FramelessFrame::kWhiteText);
    for (QLabel *label : {ui->conferenceCallTitle, ui->countryName, ui->tollFree, ui->toll, ui->conferenceCodeValue,
                          ui->hostCodeValue, ui->callMeTitle, ui->connectingText, ui->connectingPhoneNumber,
                          ui->connectedLabelTop, ui->connectedLabel, ui->errorText})
        label->setStyleSheet(white);
    for (QLabel *label : {ui->conferenceCode, ui->hostCode})
        label->setStyleSheet(QStringLiteral("color:rgb(179,170,196);background:transparent;"));
    ui->conferenceCodeValue->setTextInteractionFlags(Qt::NoTextInteraction);
    ui->hostCodeValue->setTextInteractionFlags(Qt::NoTextInteraction);
    setArialMT(ui->conferenceCallTitle, 26);

    ui->selectCountry->setStyleSheet(
        QStringLiteral("QPushButton{color:%1;border:none;background:transparent;text-align:left;}"
                       "QPushButton:focus{outline:0.5px solid #A296B7;border-radius:5px;}")
            .arg(kPink) +
        QString::fromLatin1(FramelessFrame::kToolTipStyle));
    const QString box = QStringLiteral("background-color:white;border:2px solid white;border-radius:5px;"
                                       "color:rgb(155,155,155);padding-left:16px;");
    ui->countrySelectionButton->setStyleSheet(QStringLiteral("QPushButton{%1text-align:left;}"
                                                             "QPushButton:focus{outline:0px;}")
                                                  .arg(box) +
                                              QString::fromLatin1(FramelessFrame::kToolTipStyle));
    setArialMT(ui->countrySelectionButton, 15);
    ui->countryListWidget->setStyleSheet(
        QStringLiteral("QListWidget{%1}"
                       "QScrollBar:vertical{width:16px;background:white;margin:0px;}"
                       "QScrollBar::handle:vertical{background:rgb(216,216,216);border-radius:3px;min-height:24px;}"
                       "QScrollBar::add-line:vertical,QScrollBar::sub-line:vertical{height:0px;}")
            .arg(box));
    setArialMT(ui->countryListWidget, 15);
    ui->countryListWidget->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

    ui->errorFrame->setStyleSheet(QStringLiteral(".QFrame{background-color:%1;border-radius:5px;}"
                                                 "QLabel{color:white;background:transparent;}")
                                      .arg(kPink));
    for (QFrame *frame : {ui->weAreCallingFrame, ui->callConnectedFrame})
        frame->setStyleSheet(QStringLiteral(".QFrame{border:none;background:transparent;}"));
    for (QFrame *line : {ui->horizontolTop, ui->verticalLine, ui->horizontalBottom})
        line->setStyleSheet(QStringLiteral("color:white;background-color:white;"));
    setPhoneFieldLook(0);
    QFont phoneFont(QStringLiteral("Arial"));
    phoneFont.setPixelSize(15);
    ui->callPhoneNumber->setFont(phoneFont);
    setArialMT(ui->callMeTitle, 15);
    setTabLooks(true);
}

void ConferenceCallInfoDialog::placeWindow()
{
    DialogSupport::placeWindow(this);
}

// Resetting the state makes on_callMeButton_clicked() take its default branch and show the number
// form instead of a call panel. If the form is already visible, nothing else changes.
void ConferenceCallInfoDialog::showCallMe()
{
    m_callMeState = kIdle;
    on_callMeButton_clicked();
}

// Prefers the saved location and falls back to the primary one. A saved location counts as gone
// only when it has neither toll-free nor toll numbers; it is then also cleared from the settings,
// so the next dialog does not try it again. With no location at all, the label keeps its text.
void ConferenceCallInfoDialog::chooseInitialLocation()
{
    auto settings = DialogSupport::settings();
    m_selectedCountry = settings->value(kCountryKey).toString();
    if (!m_selectedCountry.isEmpty() && conference->getDialInNumbersForCountry(m_selectedCountry).isEmpty() &&
        conference->getSecondaryNumbersForCountry(m_selectedCountry).isEmpty()) {
        m_selectedCountry.clear();
        settings->setValue(kCountryKey, QString());
        DialogSupport::log(DialogSupport::Info, kSource, "ConferenceCallInfoDialog", __LINE__,
                           "Saved country is not available");
    }
    if (m_selectedCountry.isEmpty()) {
        m_selectedCountry = conference->getPrimaryLocation();
        if (m_selectedCountry.isEmpty())
            DialogSupport::log(DialogSupport::Error, kSource, "ConferenceCallInfoDialog", __LINE__,
                               "Default/Primary dial in number not available");
    }
    if (m_selectedCountry.isEmpty())
        return;
    const QString shown = ui->countryName->fontMetrics().elidedText(countryPart(m_selectedCountry), Qt::ElideRight,
                                                                     ui->countryName->width());
    ui->countryName->setText(shown);
    // Given the shortened text, because the link has to follow what is really drawn.
    alignChangeLocationLink(shown);
}

// Puts the link 10 px after the text: a name 90 px wide places it at x 100.
void ConferenceCallInfoDialog::alignChangeLocationLink(const QString &shownText)
{
    const int textWidth = QFontMetrics(ui->countryName->font()).horizontalAdvance(shownText);
    ui->selectCountry->move(textWidth + 10, ui->selectCountry->y());
}

// Needs both a toll-free number for the location and the option switched on. showDialInNumbers()
// applies the same test, so the layout and the labels agree.
bool ConferenceCallInfoDialog::tollFreeFor(const QString &location)
{
    return !conference->getDialInNumbersForCountry(location).isEmpty() && conference->displayTollFreeOptions() != 0;
}

// The tollFree label is the first line, whatever it holds. With toll-free on, it shows that number
// and the toll label the second one. With toll-free off, the toll number moves up into the
// tollFree label, marked "(Toll)", and the second line is hidden.
void ConferenceCallInfoDialog::showDialInNumbers(const QString &location)
{
    const QString tollFreeText = conference->getDialInNumbersForCountry(location);
    const bool tollFreeOn = !tollFreeText.isEmpty() && conference->displayTollFreeOptions() != 0;
    if (tollFreeOn) {
        ui->tollFree->setText(tollFreeText + QStringLiteral(" (Toll Free) "));
        setArialMT(ui->tollFree, 15);
    }
    QString tollText = conference->getSecondaryNumbersForCountry(location);
    if (tollText.isEmpty()) {
        ui->toll->hide();
        return;
    }
    tollText += QStringLiteral(" (Toll) ");
    if (tollFreeOn) {
        ui->toll->setText(tollText);
        setArialMT(ui->toll, 15);
        ui->toll->show();
    } else {
        ui->tollFree->setText(tollText);
        setArialMT(ui->tollFree, 15);
        ui->tollFree->show();
        ui->toll->hide();
    }
}

// Does more than check: it also shows or hides the Call Me button, and hides the form when the
// location does not qualify. Only the country part counts, in upper case: "Canada, Toronto"
// becomes "CANADA" and qualifies. An empty location qualifies too. Callers test m_dialOutEnabled
// first.
bool ConferenceCallInfoDialog::checkCallMeAvailable(const QString &location)
{
    const QString country = countryPart(location).toUpper();
    const bool available =
        location.isEmpty() || country == QLatin1String("UNITED STATES") || country == QLatin1String("CANADA");
    if (available) {
        ui->callMeButton->show();
    } else {
        ui->callMeFrame->hide();
        ui->callMeButton->hide();
    }
    return available;
}

void ConferenceCallInfoDialog::fillLocationList()
{
    // The list shows each location shortened to its width; the full text rides
    // along as the item's data and is what lookups and the setting use.
    const QFontMetrics metrics(ui->countryListWidget->font());
    const int width = ui->countryListWidget->width();
    std::vector<std::pair<QString, QString>> entries;
    for (const QString &location : conference->getDialInCountries())
        entries.emplace_back(metrics.elidedText(location, Qt::ElideRight, width), location);
    // Sorted by the text the user sees. The sort is stable, so locations that look alike once
    // shortened keep the order the source gave them.
    std::stable_sort(entries.begin(), entries.end(), [](const auto &a, const auto &b) {
        return QString::localeAwareCompare(a.first, b.first) < 0;
    });
    for (const auto &entry : entries) {
        // Passing the list widget to the constructor adds the item and makes the list its owner.
        auto *item = new QListWidgetItem(entry.first, ui->countryListWidget);
        item->setData(Qt::UserRole, entry.second);
    }
}

// Keeps the background frame and the window equally high. Other methods read
// backgroundFrame->height() as the current height and add to it, so changing only one of the two
// would upset their sums.
void ConferenceCallInfoDialog::setHeight(int height)
{
    backgroundFrame->resize(kWidth, height);
    resize(width(), height);
}

// Moves by a relative amount, so a shift down when the chooser opens must be met by the same shift
// up when it closes, or the rows drift with each use.
void ConferenceCallInfoDialog::moveDialInRows(int dy)
{
    for (QWidget *widget : {static_cast<QWidget *>(ui->tollFree), static_cast<QWidget *>(ui->toll),
                            static_cast<QWidget *>(ui->conferenceCode), static_cast<QWidget *>(ui->conferenceCodeValue),
                            static_cast<QWidget *>(ui->hostCode), static_cast<QWidget *>(ui->hostCodeValue),
                            static_cast<QWidget *>(ui->joinMeetingButton),
                            static_cast<QWidget *>(ui->dialInCancelButton)})
        widget->move(widget->x(), widget->y() + dy);
}

void ConferenceCallInfoDialog::growDialInFrame(int dh)
{
    ui->dialInFrame->resize(ui->dialInFrame->width(), ui->dialInFrame->height() + dh);
}

// Places everything for a closed chooser, mostly at absolute positions, which wipes out earlier
// shifts. A caller that has the chooser open must add kChooserRow again afterwards.
void ConferenceCallInfoDialog::adjustDialInLayout(bool callMeAvailable, bool tollFreeShown)
{
    struct Layout {
        int height, frameH, frameY, tollFreeY, codeY, hostY, listH, buttonsY;
        bool tollFreeX0, tollMoves;
    };
    // Rows: call me and toll-free, toll-free only, call me only, neither.
    static const Layout layouts[4] = {
        {380, 214, 131, 30, 94, 119, 120, 170, true, true},
        {363, 214, 114, 30, 93, 117, 120, 170, true, true},
        {356, 190, 131, 32, 73, 96, 92, 150, true, false},
        {339, 194, 114, 33, 72, 97, 92, 150, false, false},
    };
    // Call Me missing adds 1 and toll-free missing adds 2. Call Me without toll-free gives 0 + 2 =
    // 2, the third row, 356 px high; neither gives 3, the last row, 339 px high.
    const Layout &l = layouts[(callMeAvailable ? 0 : 1) + (tollFreeShown ? 0 : 2)];
    setHeight(l.height);
    ui->dialInFrame->setGeometry(21, l.frameY, 358, l.frameH);
    ui->tollFree->move(l.tollFreeX0 ? 0 : ui->tollFree->x(), l.tollFreeY);
    // In the two layouts without toll-free showDialInNumbers() hides this label, so its place does
    // not matter there.
    if (l.tollMoves)
        ui->toll->move(0, 55);
    ui->conferenceCode->move(ui->conferenceCode->x(), l.codeY);
    ui->conferenceCodeValue->move(ui->conferenceCodeValue->x(), l.codeY);
    ui->hostCode->move(ui->hostCode->x(), l.hostY);
    ui->hostCodeValue->move(ui->hostCodeValue->x(), l.hostY);
    ui->countryListWidget->resize(ui->countryListWidget->width(), l.listH);
    ui->joinMeetingButton->move(ui->joinMeetingButton->x(), l.buttonsY);
    ui->dialInCancelButton->move(ui->dialInCancelButton->x(), l.buttonsY);
}

void ConferenceCallInfoDialog::setTabLooks(bool dialInActive)
{
    if (!m_dialOutEnabled)
        return;  // "Dial-In" is a plain heading without the Call Me face
    ui->dialInButton->setStyleSheet(tabStyle(dialInActive, false));
    ui->callMeButton->setStyleSheet(tabStyle(!dialInActive, !dialInActive));
    setArialMT(ui->dialInButton, 15, dialInActive);
    setArialMT(ui->callMeButton, 15, !dialInActive);
}

// 0 the form's look, 1 a refused number, 2 the error cleared.
void ConferenceCallInfoDialog::setPhoneFieldLook(int look)
{
    static const char *const looks[3] = {
        "QLineEdit{background-color:white;border-radius:2px;padding-left:10px;}",
        "QLineEdit{background-color:white;border:2px solid rgb(238,75,130);color:rgb(238,75,130);"
        "border-radius:2px;padding-left:10px;}",
        "QLineEdit{background-color:white;border:2px solid white;color:rgb(155,155,155);"
        "border-radius:2px;padding-left:10px;}",
    };
    // look indexes the table directly and must be 0, 1 or 2.
    ui->callPhoneNumber->setStyleSheet(QString::fromLatin1(looks[look]));
}

// Opens the location chooser: window, frame and rows all gain 18 px, so a window of 380 px becomes
// 398. The link hides itself, so the chooser cannot be opened twice and the 18 px are added once;
// on_saveButton_clicked() takes them back.
void ConferenceCallInfoDialog::on_selectCountry_clicked()
{
    setHeight(backgroundFrame->height() + kChooserRow);
    growDialInFrame(kChooserRow);
    ui->countrySelectionButton->setText(countryPart(m_selectedCountry));
    ui->countrySelectionButton->show();
    ui->downArrow->show();
    ui->countryListWidget->hide();
    ui->saveButton->show();
    moveDialInRows(kChooserRow);
    ui->selectCountry->hide();
    setTabOrder(ui->dialInButton, ui->callMeButton);
    setTabOrder(ui->callMeButton, ui->downArrow);
    setTabOrder(ui->downArrow, ui->saveButton);
}

// Opens or closes the list inside the chooser. The window is 18 px lower while the list is open,
// for example 398, 380 and 398 again. The other methods rely on this: chooser open and list closed
// means the layout's height plus 18, list open means the layout's height alone.
void ConferenceCallInfoDialog::on_downArrow_clicked()
{
    if (ui->countryListWidget->isHidden()) {
        setHeight(backgroundFrame->height() - kChooserRow);
        ui->countryListWidget->show();
        // The list covers the rows below it, so it has to be on top of them.
        ui->countryListWidget->raise();
    } else {
        setHeight(backgroundFrame->height() + kChooserRow);
        ui->countryListWidget->hide();
    }
}

void ConferenceCallInfoDialog::on_countrySelectionButton_clicked()
{
    on_downArrow_clicked();
}

// Applies the picked location to the dialog at once, but does not store it; that waits for the
// save button. The list was open, so the window is at the bare layout height here and closing the
// list has to give it the 18 px of the chooser row.
void ConferenceCallInfoDialog::on_countryListWidget_itemClicked(QListWidgetItem *item)
{
    ui->countryListWidget->hide();
    // The item's own text may be shortened, so the full location is read from its data.
    m_selectedCountry = item->data(Qt::UserRole).toString();
    const QString country = m_selectedCountry.section(QLatin1Char(','), 0, 0);
    ui->countrySelectionButton->setText(country);
    ui->countryName->setText(country);
    alignChangeLocationLink(country);
    showDialInNumbers(m_selectedCountry);
    const bool tollFree = tollFreeFor(m_selectedCountry);
    m_callMeAvailable = m_dialOutEnabled && checkCallMeAvailable(m_selectedCountry);
    // With toll-free unchanged the rows stay where they are, and only the height changes.
    if (tollFree == m_tollFreeShown) {
        setHeight(backgroundFrame->height() + kChooserRow);
        return;
    }
    // The layout is set as if the chooser were closed, so window, frame and rows each get 18 px
    // again. Changing to a location with Call Me but no toll-free gives a window of 356 + 18 = 374
    // and a frame of 190 + 18 = 208.
    adjustDialInLayout(m_callMeAvailable, tollFree);
    setHeight(backgroundFrame->height() + kChooserRow);
    growDialInFrame(kChooserRow);
    moveDialInRows(kChooserRow);
    m_tollFreeShown = tollFree;
}

// Closes the chooser by undoing on_selectCountry_clicked(), then stores the choice.
void ConferenceCallInfoDialog::on_saveButton_clicked()
{
    growDialInFrame(-kChooserRow);
    // An open list has already taken these 18 px off the window; subtracting them again would make
    // it too low.
    if (ui->countryListWidget->isHidden())
        setHeight(backgroundFrame->height() - kChooserRow);
    ui->countrySelectionButton->hide();
    ui->selectCountry->show();
    ui->downArrow->hide();
    ui->countryListWidget->hide();
    ui->saveButton->hide();
    moveDialInRows(-kChooserRow);
    ui->callMeButton->setFocus();
    setTabOrder(ui->dialInButton, ui->callMeButton);
    setTabOrder(ui->callMeButton, ui->selectCountry);
    // An empty location is not written, so it cannot replace a stored one.
    if (!m_selectedCountry.isEmpty())
        DialogSupport::settings()->setValue(kCountryKey, m_selectedCountry);
}

// Switches to the Call Me face and shows the panel that fits m_callMeState. It also serves as the
// refresh after a state change, so callers set the state first. When the number form is already
// visible, it returns without doing anything.
void ConferenceCallInfoDialog::on_callMeButton_clicked()
{
    if (!ui->callMeFrame->isHidden())
        return;
    // Only a Dial-In height is worth restoring; a Call Me panel's would stick.
    if (!ui->dialInFrame->isHidden())
        m_savedFrameHeight = backgroundFrame->height();
    ui->dialInFrame->hide();
    switch (m_callMeState) {
    case kConnected:
        showCallConnected();
        break;
    case kCalling:
        // Brings the calling panel back. It does not dial again, because
        // on_callMeButtonPhone_clicked() returns early in the state kCalling.
        on_callMeButtonPhone_clicked();
        break;
    default:
        ui->weAreCallingFrame->hide();
        ui->callConnectedFrame->hide();
        ui->callMeFrame->show();
        // Refilled from m_phoneNumber, which on_callPhoneNumber_textChanged() keeps up to date.
        ui->callPhoneNumber->setText(m_phoneNumber);
        ui->callPhoneNumber->setFocus();
        if (ui->errorFrame->isHidden())
            setHeight(kCallMeFormHeight);
        break;
    }
    setTabLooks(false);
    ui->callMeButton->setToolTip(QStringLiteral("Call Me"));
    // horizontolTop goes to the active tab and horizontalBottom to the inactive one;
    // on_dialInButton_clicked() swaps them.
    ui->horizontolTop->move(ui->callMeButton->x(), ui->horizontolTop->y());
    ui->horizontalBottom->move(ui->dialInButton->x(), ui->horizontalBottom->y());
    setTabOrder(ui->dialInButton, ui->callMeButton);
    setTabOrder(ui->callMeButton, ui->callPhoneNumber);
    setTabOrder(ui->callPhoneNumber, ui->callMeButtonPhone);
}

void ConferenceCallInfoDialog::on_dialInButton_clicked()
{
    if (!ui->dialInFrame->isHidden())
        return;
    // Returns to the height the Dial-In face had when it was left, including an open chooser. A
    // face left at 380 px comes back at 380 although the form had set 284. The value is used once
    // and then cleared.
    if (m_savedFrameHeight != 0) {
        setHeight(m_savedFrameHeight);
        m_savedFrameHeight = 0;
    }
    ui->dialInFrame->show();
    ui->callMeFrame->hide();
    ui->weAreCallingFrame->hide();
    ui->callConnectedFrame->hide();
    setTabLooks(true);
    ui->horizontolTop->move(ui->dialInButton->x(), ui->horizontolTop->y());
    ui->horizontalBottom->move(ui->dialInButton->x() + ui->dialInButton->width() + 1, ui->horizontalBottom->y());
    ui->selectCountry->setFocus();
}

// Accepts ten digits with an optional 1 or +1 directly in front, optional brackets round the first
// three, and at most one dash, dot or space between the groups. "(212) 555-0100" and
// "+1212.555.0100" pass; "1-212-555-0100" does not, because no separator may follow the leading 1.
bool ConferenceCallInfoDialog::isValidPhoneNumber(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^(\\+1|1)?\\(?([0-9]{3})\\)?[\\-\\. ]?([0-9]{3})[\\-\\. ]?([0-9]{4})$"));
    return pattern.match(text).hasMatch();
}

// Removes the separators the pattern above allows, so a valid number leaves 10 or 11 digits. Other
// characters stay in an invalid one. It works on a copy, since remove() changes the string.
QString ConferenceCallInfoDialog::phoneDigits(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[+()\\-\\. ]"));
    return QString(text).remove(separators);
}

// Ten digits get a leading 1 first. The positions count the dashes already inserted: "12125550100"
// becomes "1-2125550100", then "1-212-5550100", then "1-212-555-0100". Positions beyond the end
// are skipped, so a short text gets fewer dashes.
QString ConferenceCallInfoDialog::displayPhoneNumber(const QString &digits)
{
    QString shown = digits.size() == 10 ? QStringLiteral("1") + digits : digits;
    for (int position : {1, 5, 9})
        if (position <= shown.size())
            shown.insert(position, QLatin1Char('-'));
    return shown;
}

// Groups the first eight characters as 3, 2 and 3 and drops the rest: "123456789" gives
// "123-45-678". The two dashes are added whatever the length, so an empty id gives "--".
QString ConferenceCallInfoDialog::groupedMeetingId(const QString &sessionId)
{
    const QString id = sessionId.left(8);
    return id.mid(0, 3) + QLatin1Char('-') + id.mid(3, 2) + QLatin1Char('-') + id.mid(5, 3);
}

// Checks the number, shows the calling panel and places the call. It also runs when the user
// returns to the Call Me face during a call, and then only the panel part applies.
void ConferenceCallInfoDialog::on_callMeButtonPhone_clicked()
{
    ui->weAreCallingFrame->hide();
    const QString typed = ui->callPhoneNumber->text();
    const bool valid = isValidPhoneNumber(typed);
    const QString digits = phoneDigits(typed);
    DialogSupport::log(DialogSupport::Info, kSource, __func__, __LINE__, "Call ME phone number: %s",
                       qPrintable(digits));
    // A refused number leaves the state alone and places no call. The form makes room for the
    // error strip, and the next edit of the field undoes that.
    if (!valid) {
        ui->errorFrame->show();
        setArialMT(ui->errorText, 14);
        setPhoneFieldLook(1);
        ui->callMeButtonPhone->move(ui->callMeButtonPhone->x(), kCallMeButtonErrorY);
        setHeight(kCallMeErrorHeight);
        return;
    }
    ui->weAreCallingFrame->show();
    setHeight(kCallPanelHeight);
    ui->callMeFrame->hide();
    // Created once per call panel; releaseMovie() clears the pointer, so a later call gets a new
    // animation.
    if (!m_connectingMovie) {
        m_connectingMovie = new QMovie(QStringLiteral(":/Images/images/callme-anim.gif"), QByteArray(), this);
        ui->connectingAnimation->setMovie(m_connectingMovie);
        m_connectingMovie->start();
    }
    ui->cancelButton->setToolTip(QStringLiteral("Cancel"));
    ui->connectingText->setText(QStringLiteral("We are calling you at"));
    setArialMT(ui->connectingText, 16);
    setArialMT(ui->connectingPhoneNumber, 24);
    ui->connectingPhoneNumber->setText(displayPhoneNumber(digits));
    setTabOrder(ui->dialInButton, ui->cancelButton);

    // The call is already under way; going on would dial a second time.
    if (m_callMeState == kCalling)
        return;
    // Set before dialling, so that anything callMeHost() sets off already finds the state
    // kCalling.
    m_callMeState = kCalling;
    // Drops the country prefix: "12125550100" is dialled as "2125550100".
    conference->callMeHost(digits.right(10));
    // Limits how long the phone may ring. oncallMeWaitingEnd() ends the attempt unless a
    // connection or a cancel releases the timer first.
    if (!m_callMeWaitTimer) {
        m_callMeWaitTimer = new QTimer(this);
        connect(m_callMeWaitTimer, &QTimer::timeout, this, &ConferenceCallInfoDialog::oncallMeWaitingEnd);
        m_callMeWaitTimer->start(m_callMeWaitMs);
    }
}

void ConferenceCallInfoDialog::on_callPhoneNumber_returnPressed()
{
    on_callMeButtonPhone_clicked();
}

void ConferenceCallInfoDialog::on_callPhoneNumber_textChanged(const QString &text)
{
    if (!ui->errorFrame->isHidden()) {
        ui->errorFrame->hide();
        setPhoneFieldLook(2);
        setHeight(kCallMeFormHeight);
        ui->callMeButtonPhone->move(ui->callMeButtonPhone->x(), kCallMeButtonY);
        ui->callPhoneNumber->backspace();
    }
    // Kept in two places: the member refills the form when it is shown again, and the source is
    // told of each change.
    m_phoneNumber = text;
    conference->setCallMePhoneNumber(m_phoneNumber);
}

// Acts only on real changes. A repeated "active" while connected is ignored, and so is "inactive"
// while the phone is still ringing, which leaves the wait timer in charge. An active call is
// accepted from kIdle too, so one this dialog did not start is also shown.
void ConferenceCallInfoDialog::updateConferenceCallInfoDialog(bool conferenceCallActive)
{
    DialogSupport::log(DialogSupport::Debug, kSource, __func__, __LINE__, "Call ME State change: %d",
                       conferenceCallActive ? 1 : 0);
    if (conferenceCallActive && (m_callMeState == kIdle || m_callMeState == kCalling))
        on_callMeConnected();
    else if (!conferenceCallActive && m_callMeState == kConnected)
        on_callMeDisConnected();
}

void ConferenceCallInfoDialog::on_callMeConnected()
{
    DialogSupport::log(DialogSupport::Info, kSource, __func__, __LINE__, "Call Me Connect");
    // Has to be set before the window is closed below: finish() hangs up in the state kCalling,
    // which would end the call just connected.
    m_callMeState = kConnected;
    // Only the Call Me face closes itself on success. A user who has gone back to Dial-In keeps
    // the window, and just the wait timer is released.
    if (ui->dialInFrame->isHidden()) {
        showCallConnected();
        on_closeButton_clicked();
    }
    releaseWaitTimer();
}

void ConferenceCallInfoDialog::on_callMeDisConnected()
{
    DialogSupport::log(DialogSupport::Info, kSource, __func__, __LINE__, "Call ME disconnected");
    // Idle first, so that the next line shows the number form and not the connected panel.
    m_callMeState = kIdle;
    on_callMeButton_clicked();
    // A hidden window has no button left to press, so the owner is told here.
    if (isHidden())
        emit sig_conferenceCallInfoQuit();
}

void ConferenceCallInfoDialog::oncallMeWaitingEnd()
{
    DialogSupport::log(DialogSupport::Info, kSource, __func__, __LINE__,
                       "Call ME End as remote user has not accepted the call");
    // The same order as after a disconnect: state first, then the form.
    m_callMeState = kIdle;
    on_callMeButton_clicked();
    conference->emitUpdateAudioIcon(1);
    releaseCallPanel();
    if (isHidden())
        emit sig_conferenceCallInfoQuit();
}

void ConferenceCallInfoDialog::releaseCallPanel()
{
    releaseWaitTimer();
    releaseMovie();
}

void ConferenceCallInfoDialog::releaseWaitTimer()
{
    if (m_callMeWaitTimer) {
        m_callMeWaitTimer->stop();
        // oncallMeWaitingEnd() gets here from this timer's own timeout signal, so the timer must
        // not be deleted on the spot. Clearing the pointer lets the next call create a new one and
        // makes repeated releases harmless.
        m_callMeWaitTimer->deleteLater();
        m_callMeWaitTimer = nullptr;
    }
}

void ConferenceCallInfoDialog::releaseMovie()
{
    if (m_connectingMovie) {
        m_connectingMovie->stop();
        // The label is detached before the animation goes, so that it does not keep using it.
        ui->connectingAnimation->setMovie(nullptr);
        m_connectingMovie->deleteLater();
        m_connectingMovie = nullptr;
    }
}

// Hides the other faces, Dial-In included, and stops the calling animation, which is no longer
// seen. The wait timer is left to the caller.
void ConferenceCallInfoDialog::showCallConnected()
{
    ui->dialInFrame->hide();
    ui->errorFrame->hide();
    ui->weAreCallingFrame->hide();
    ui->callMeFrame->hide();
    releaseMovie();
    ui->callConnectedFrame->show();
    setHeight(kCallPanelHeight);
    ui->connectedLabelTop->setText(QStringLiteral("Connected to Meeting ID:"));
    setArialMT(ui->connectedLabelTop, 16);
    setArialMT(ui->connectedLabel, 24);
    ui->connectedLabelTop->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ui->connectedLabel->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    ui->connectedLabel->setText(groupedMeetingId(conference->getSessionID()));
}

// Ends a call that is still ringing: timer and animation are released, the number form comes back
// and the host's participant is hung up. finish() and the Esc key use it too, only in the state
// kCalling. The state becomes kIdle last, so a connection reported afterwards counts as a new one.
void ConferenceCallInfoDialog::on_cancelButton_clicked()
{
    setHeight(kCancelledHeight);
    releaseCallPanel();
    ui->weAreCallingFrame->hide();
    ui->callMeFrame->show();
    conference->hangUpParticipant(QString::number(conference->getConferenceHostParticipantID()));
    m_callMeState = kIdle;
}

// Asks for the hang-up but leaves m_callMeState alone. While it is kConnected, the last line shows
// the connected panel again; the form returns once updateConferenceCallInfoDialog() reports that
// the call has ended.
void ConferenceCallInfoDialog::on_disconnectButton_clicked()
{
    ui->callConnectedFrame->hide();
    ui->dialInFrame->hide();
    conference->hangUpParticipant(QString::number(conference->getConferenceHostParticipantID()));
    on_callMeButton_clicked();
}

// The common end for joining and for closing. A ringing call is hung up, but a connected one goes
// on after the window has closed. The signal is sent before close(), so a directly connected
// receiver must not delete the dialog at once.
void ConferenceCallInfoDialog::finish(bool join)
{
    if (m_callMeState == kCalling)
        on_cancelButton_clicked();
    else
        releaseCallPanel();
    if (join)
        emit sig_conferenceCallInfoJoin();
    else
        emit sig_conferenceCallInfoQuit();
    close();
}

void ConferenceCallInfoDialog::on_joinMeetingButton_clicked()
{
    finish(true);
}

void ConferenceCallInfoDialog::on_closeButton_clicked()
{
    finish(false);
}

void ConferenceCallInfoDialog::on_dialInCancelButton_clicked()
{
    finish(false);
}

void ConferenceCallInfoDialog::mousePressEvent(QMouseEvent *event)
{
    // A left press that reaches the dialog itself while the list is open closes the list, and
    // on_downArrow_clicked() corrects the height. The press still goes on to m_drag, so the same
    // press can start moving the window.
    if (event->button() == Qt::LeftButton && !ui->countryListWidget->isHidden())
        on_downArrow_clicked();
    m_drag.press(this, event);
}

void ConferenceCallInfoDialog::mouseMoveEvent(QMouseEvent *event)
{
    m_drag.move(this, event);
}

// Keys other than Esc are dropped and not passed to QDialog, so Enter does not trigger a default
// button from here.
void ConferenceCallInfoDialog::keyPressEvent(QKeyEvent *event)
{
    if (!FramelessFrame::isEscape(event))
        return;
    // Hangs up a ringing call before the window goes; a connected call is left running.
    if (m_callMeState == kCalling)
        on_cancelButton_clicked();
    emit sig_conferenceCallInfoQuit();
    close();
}
