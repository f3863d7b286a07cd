/*
 * Moves dialogs and menus to positions that WindowPlacement computes, answers questions about
 * windows given by id, and picks icons for file names. The placement methods collect the
 * rectangles of the widget, its parent and its grandparent, most of them add the sharing state
 * from the installed provider, and then they move the widget to the resulting point. Until a
 * provider is installed, placement behaves as if no session were running.
 */
#include "Utilities.h"

#include "MeetingInterface.h"
#include "PlatformUtilities.h"
#include "WindowPlacement.h"

#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace {

// A widget's frame rectangle in global coordinates. A window that was never
// shown has no frame yet (and Qt reports its frame one pixel short): its
// geometry is the frame.
QRect frameRect(const QWidget *widget)
{
    // The geometry of a child widget is relative to its parent, so its origin is mapped to the
    // screen; it has no frame to add.
    if (!widget->isWindow())
        return QRect(widget->mapToGlobal(QPoint(0, 0)), widget->size());
    if (!widget->testAttribute(Qt::WA_WState_Created))
        return widget->geometry();
    return widget->frameGeometry();
}

// The parent's screen counts without the menu bar and the Dock, but the fallback is the whole
// primary screen. With no screen at all the rectangle is null.
QRect screenRect(const QWidget *widget)
{
    if (const QWidget *parent = widget->parentWidget())
        if (const QScreen *screen = parent->screen())
            return screen->availableGeometry();
    if (const QScreen *primary = QGuiApplication::primaryScreen())
        return primary->geometry();
    return QRect();
}

WindowPlacement::Input placementInput(const QWidget *widget, bool screenShared)
{
    WindowPlacement::Input in;
    in.screen = screenRect(widget);
    in.frame = frameRect(widget).size();
    in.screenShared = screenShared;
    // Compares class names at run time, so renaming that dialog class would end the match without
    // a build error.
    in.screenShareDialog = widget->inherits("ScreenShareDialog");
    if (const QWidget *parent = widget->parentWidget()) {
        in.parent = frameRect(parent);
        if (const QWidget *grandparent = parent->parentWidget())
            in.grandparent = frameRect(grandparent);
    }
    return in;
}

} // namespace

void Utilities::setPlacementStateProvider(std::function<PlacementState()> provider)
{
    // Replaces the earlier provider. It is called again for each placement that needs it, so
    // whatever it captures must stay alive.
    m_placementState = std::move(provider);
}

Utilities::PlacementState Utilities::placementState() const
{
    return m_placementState ? m_placementState() : PlacementState();
}

void Utilities::placeWindow(QWidget *dialog)
{
    const PlacementState state = placementState();
    // A video call takes precedence over the ordinary rules, even while the screen is shared.
    if (state.videoCallActive) {
        dialog->move(WindowPlacement::centredOn(state.videoCallRect, dialog->size()));
        return;
    }
    dialog->move(WindowPlacement::dialogPosition(placementInput(dialog, state.screenShareActive)));
}

void Utilities::placeMenuWindow(QWidget *dialog)
{
    dialog->move(WindowPlacement::menuPosition(placementInput(dialog, placementState().screenShareActive)));
}

void Utilities::placeMenuWindowOnVideoDialog(QWidget *dialog, const QRect &videoFrameSize,
                                             const QPoint &videoFramePosition)
{
    const QWidget *video = dialog->parentWidget();
    if (!video)
        return;
    dialog->move(WindowPlacement::videoMenuPosition(video->frameGeometry().topLeft(), videoFrameSize,
                                                    videoFramePosition, dialog->width()));
}

void Utilities::placeWindowBesideParent(QWidget *widget)
{
    if (!widget->parentWidget())
        return;
    // Passes false on purpose of the call: this position does not depend on screen sharing, and
    // the provider is not asked.
    widget->move(WindowPlacement::besidePosition(placementInput(widget, false)));
}

void Utilities::placeWindowBelowParent(QWidget *widget)
{
    if (!widget->parentWidget())
        return;
    widget->move(WindowPlacement::belowPosition(placementInput(widget, placementState().screenShareActive)));
}

bool Utilities::isRectIntersecting(const QRect &a, const QRect &b)
{
    // QRect edges are inclusive, so an empty rectangle at x = 5 has its right edge at 4 and could
    // still pass the test below.
    if (a.width() <= 0 || a.height() <= 0 || b.width() <= 0 || b.height() <= 0)
        return false;
    // A rectangle at x = 0 of width 10 ends at 9: a neighbour starting at 10 does not intersect
    // it, one starting at 9 does.
    return a.left() <= b.right() && b.left() <= a.right() && a.top() <= b.bottom() && b.top() <= a.bottom();
}

bool Utilities::getWindowBounds(quint64 windowId, int &screenIndex, QRect &rect, bool &coversMonitor, bool &flag)
{
    coversMonitor = false;
    const bool onScreen = getWindowInfo(windowId, &screenIndex, &rect);
    for (const QScreen *screen : QGuiApplication::screens()) {
        const QRect monitor = screen->geometry();
        // Origin and size must both match the full screen, so a window that leaves the menu bar
        // free does not count.
        if (rect.topLeft() == monitor.topLeft() && rect.size() == monitor.size())
            coversMonitor = true;
    }
    flag = true;
    return onScreen;
}

bool Utilities::activateWindowOwner(quint64 windowId)
{
    activateWindowApplication(windowId);
    return true;
}

quint64 Utilities::getFullScreenWindowOfOwner(quint64 windowId)
{
    return getFullScreenWindowID(windowId);
}

QString Utilities::getIconStyleFromExtension(const QString &fileName, bool styleSheet)
{
    MeetingInterface::LogMessage(INFO, "../utilities", "getIconStyleFromExtension", __LINE__, "File Name[%s]",
                                 qUtf8Printable(fileName));
    const QStringList pieces = fileName.split(QLatin1Char('.'));
    // "a.b.PDF" gives "PDF", lowered below; "README" has one piece and gives an empty extension,
    // which leads to the general icon.
    QString extension = pieces.size() >= 2 ? pieces.last() : QString();
    extension = extension.trimmed().remove(QLatin1Char(' ')).toLower();
    if (extension == QLatin1String("csv") || extension == QLatin1String("xlsx") || extension == QLatin1String("xls"))
        extension = QStringLiteral("excel");
    else if (extension == QLatin1String("jpg"))
        extension = QStringLiteral("jpeg");
    else if (extension == QLatin1String("htm"))
        extension = QStringLiteral("html");
    else if (extension == QLatin1String("doc") || extension == QLatin1String("docx"))
        extension = QStringLiteral("word");
    else if (extension == QLatin1String("pptx"))
        extension = QStringLiteral("ppt");

    const QString prefix = styleSheet ? QStringLiteral("url(:/Images/images/fileimages/")
                                      : QStringLiteral("/Images/images/fileimages/");
    // The lookup needs the ":" resource prefix, but the plain result leaves it out. "a.xls" gives
    // "/Images/images/fileimages/excel.png", or "url(:/Images/images/fileimages/excel.png);" for a
    // style sheet.
    if (!extension.isEmpty() &&
        QFile::exists(QStringLiteral(":/Images/images/fileimages/") + extension + QStringLiteral(".png")))
        return prefix + extension + (styleSheet ? QStringLiteral(".png);") : QStringLiteral(".png"));
    return prefix + QStringLiteral("ic_chat_file.") + (styleSheet ? QStringLiteral("bmp);") : QStringLiteral("bmp"));
}
