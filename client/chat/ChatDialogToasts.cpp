// The toast stack: at most four toasts above the bottom right corner of the
// screen, the newest at the bottom.

#include "ChatDialog.h"

#include "ChatLog.h"
#include "KelmoraConference.h"
#include "ToastDialog.h"

#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QScreen>

namespace {
// Heights in pixels, used both to make room in the stack and to size the new toast. The two values
// must agree for a toast, or the gaps would be off.
constexpr int kParticipantToastHeight = 36;
constexpr int kFileToastHeight = 52;
} // namespace

// Estimates the height from the pixel width of the whole text and its line breaks. Without a
// break, 100 px gives 52, 200 px gives 61 and 300 px gives 70. One break gives 61 below 259 px,
// and two or more breaks give 70.
int ChatDialog::chatToastHeight(const QString &text)
{
    QFont font(QStringLiteral("ArialMT"));
    font.setPointSize(7);
    font.setItalic(true);
    const int w = QFontMetrics(font).horizontalAdvance(text);
    const int n = text.count(QLatin1Char('\n'));
    if (n == 0 && w < 130)
        return 52;
    if ((n == 0 && w < 259) || (n == 1 && w < 259))
        return 61;
    return 70;
}

// A slot is the field that owns a toast; a position is its place on screen, 1 being the lowest.
// The toastAtPosition fields map position to slot, with 0 for empty. Returning a reference lets
// callers fill or clear the field.
ToastDialog *&ChatDialog::slotToast(int slot)
{
    static ToastDialog *none = nullptr;
    switch (slot) {
    case 1:
        return firstToast;
    case 2:
        return secondToast;
    case 3:
        return thirdToast;
    case 4:
        return fourthToast;
    default:
        // Reset on each use, so a value written through the reference by an earlier caller cannot
        // come back for an invalid slot.
        none = nullptr;
        return none;
    }
}

int *ChatDialog::positionEntry(int position)
{
    switch (position) {
    case 1:
        return &toastAtPosition1;
    case 2:
        return &toastAtPosition2;
    case 3:
        return &toastAtPosition3;
    case 4:
        return &toastAtPosition4;
    default:
        return nullptr;
    }
}

int ChatDialog::toastBottom() const
{
    // Prefers the screen the parent window is on, without the area reserved by the desktop. With
    // no such screen it falls back to the primary one, and with no screen at all to 0.
    if (const QWidget *owner = parentWidget())
        if (QScreen *screen = owner->screen())
            return screen->availableGeometry().bottom();
    QScreen *primary = QGuiApplication::primaryScreen();
    return primary ? primary->geometry().bottom() : 0;
}

int ChatDialog::getToastFromPosition(int position) const
{
    ToastDialog *toast = toastAtPosition(position);
    return toast ? toast->height() : 0;
}

// Moves one toast and its bookkeeping together. Both positions must be 1 to 4, since the entries
// are used without a null check, and the target must be vacant because its entry is overwritten.
void ChatDialog::moveToastUp(int from, int to, int newTopY)
{
    int *fromEntry = positionEntry(from);
    const int slot = *fromEntry;
    *fromEntry = 0;
    ToastDialog *toast = slotToast(slot);
    if (!toast)
        return;
    toast->move(toast->x(), newTopY);
    *positionEntry(to) = slot;
    toast->setToastPosition(to);
}

// Makes room at the bottom for a new toast of height a. The margins are 11 px below the stack and
// 5 px between toasts, hence 16, 21 and 26. With b = 1039, a = 36 and h1 = 52, the lowest toast
// moves to y = 935 and ends 5 px above a new one at 992.
void ChatDialog::moveAllToastsUp(int a)
{
    const int shown = shownToastCount();
    const int b = toastBottom();
    // Heights are read before the moves that vacate their positions.
    const int h1 = getToastFromPosition(1), h2 = getToastFromPosition(2), h3 = getToastFromPosition(3);
    // The highest toast goes first, so each move finds its target position already vacated.
    if (shown >= 3)
        moveToastUp(3, 4, b - a - h2 - h1 - h3 - 26);
    if (shown >= 2)
        moveToastUp(2, 3, b - a - h1 - h2 - 21);
    if (shown >= 1)
        moveToastUp(1, 2, b - a - h1 - 16);
}

// Takes the first free slot and wires the toast's destroy signal to that slot's handler. If all
// four are taken it returns null and leaves *slot unchanged.
ToastDialog *ChatDialog::newToast(QWidget *parent, int height, int *slot)
{
    for (int s = 1; s <= 4; ++s)
        if (!slotToast(s)) {
            *slot = s;
            auto *toast = new ToastDialog(parent, height);
            slotToast(s) = toast;
            // The null at index 0 lets the slot number serve directly as the index.
            static const char *const destroySlots[] = {nullptr, SLOT(on_destroyFirstToast()),
                                                       SLOT(on_destroySecondToast()), SLOT(on_destroyThirdToast()),
                                                       SLOT(on_destroyFourthToast())};
            connect(toast, SIGNAL(sig_destroyToast()), this, destroySlots[s]);
            connect(toast, SIGNAL(sig_displayChatWithMessageType(QString, bool)), this,
                    SLOT(on_destroyChatToastAndDisplayChat(QString, bool)));
            connect(toast, SIGNAL(sig_destroyAllToasts()), this, SLOT(on_destroyAllToastMessages()));
            return toast;
        }
    return nullptr;
}

void ChatDialog::placeToast(ToastDialog *toast, int slot, int type, const QString &name, int count,
                            const QString &text, bool isPrivate, const QString &senderId, int height)
{
    toast->show();
    toast->setToastPosition(1);
    QString shownText = text;
    toast->setToastType(type, name, count, shownText, isPrivate, senderId);
    toast->resize(toast->width(), height);
    // Overwrites the entry for position 1, so moveAllToastsUp() has to have emptied it before.
    toastAtPosition1 = slot;
}

void ChatDialog::displayParticipantToastAt(QString name, int count, bool several)
{
    CHAT_UI_LOG(INFO, "displayParticipantToastAt %s %d %d", qPrintable(name), count, several ? 1 : 0);
    moveAllToastsUp(kParticipantToastHeight);
    int slot = 0;
    // Type 1 is for a single participant and 2 for several. For several the count is raised by
    // one, so 3 is shown as 4.
    if (ToastDialog *toast = newToast(parentWidget(), kParticipantToastHeight, &slot))
        placeToast(toast, slot, several ? 2 : 1, name, several ? count + 1 : count, QString(), false, QString(),
                   kParticipantToastHeight);
}

void ChatDialog::displayHandRaiseToastAt(QString name)
{
    CHAT_UI_LOG(INFO, "displayHandRaiseToastAt %s", qPrintable(name));
    moveAllToastsUp(kParticipantToastHeight);
    int slot = 0;
    if (ToastDialog *toast = newToast(parentWidget(), kParticipantToastHeight, &slot))
        placeToast(toast, slot, 5, name, 0, QString(), false, QString(), kParticipantToastHeight);
}

void ChatDialog::displayChatMessageToastAt(int shown, QString senderName, QString text, bool isPrivate,
                                           QString senderId)
{
    CHAT_UI_LOG(INFO, "displayChatMessageToastAt %s %d %d", qPrintable(senderName), shown, isPrivate ? 1 : 0);
    const int h = chatToastHeight(text);
    CHAT_UI_LOG(INFO, "Height of Chat Toast %d ", h);
    // The top toast must go before the others move up: this vacates position 4 and frees a slot
    // for newToast().
    if (shown == 4)
        removeTopToast();
    moveAllToastsUp(h);
    int slot = 0;
    if (ToastDialog *toast = newToast(this, h, &slot)) {
        placeToast(toast, slot, 3, senderName, 0, text, isPrivate, senderId, h);
        chatToast = toast;
    }
}

void ChatDialog::displayFileMessageToastAt(int shown, QString fileName, QString text, bool isPrivate,
                                           QString senderId)
{
    CHAT_UI_LOG(INFO, "displayFileMessageToastAt %s %d %d %s", qPrintable(text), shown, isPrivate ? 1 : 0,
                qPrintable(fileName));
    if (shown != 0)
        moveAllToastsUp(kFileToastHeight);
    int slot = 0;
    if (ToastDialog *toast = newToast(this, kFileToastHeight, &slot))
        placeToast(toast, slot, 4, fileName, 0, text, isPrivate, senderId, kFileToastHeight);
}

// Lowers the counter for the toast's type, vacates its position and slot, and returns that
// position so that rearrangeToasts() can close the gap. An empty slot gives 0, which moves
// nothing.
int ChatDialog::removeToast(ToastDialog *&toast, int slot)
{
    if (!toast)
        return 0;
    const int type = toast->getToastType();
    if (type == 3)
        --chatToastCount;
    else if (type == 4)
        --fileToastCount;
    else
        --participantToastCount;
    const int p = toast->getToastPosition();
    if (int *entry = positionEntry(p))
        *entry = 0;
    toast->hide();
    // Deferred, because the destroy handlers run while this toast is emitting its signal.
    toast->deleteLater();
    // Compared before the field is nulled, so chatToast does not keep pointing at a toast due for
    // deletion.
    if (chatToast == toast)
        chatToast = nullptr;
    toast = nullptr;
    CHAT_UI_LOG(INFO, "removeToast End[%d] slot[%d]", p, slot);
    return p;
}

int ChatDialog::removeTopToast()
{
    // An empty position 4 holds 0, which slotToast() turns into null, so nothing is removed.
    const int slot = toastAtPosition4;
    return removeToast(slotToast(slot), slot);
}

// Here p is the vacated position and t the number of toasts left. If p is t + 1 the top one went
// and nothing moves. With four shown and the second removed, t is 3, so 3 drops to 2 and then 4 to
// 3.
void ChatDialog::rearrangeToasts(int p)
{
    const int t = shownToastCount();
    CHAT_UI_LOG(INFO, "rearrangeToasts[%d][%d]", p, t);
    if (p == t + 1)
        return;
    if (p == 1) {
        // Lower toasts move first, since each later move takes its height from the toast beneath
        // it.
        moveSecondToFirst();
        if (t >= 2)
            moveThirdToSecond();
        if (t == 3)
            moveFourthToThird();
    } else if (p == 2) {
        moveThirdToSecond();
        if (t == 3)
            moveFourthToThird();
    } else if (p == 3) {
        moveFourthToThird();
    }
}

void ChatDialog::moveSecondToFirst()
{
    QScreen *primary = QGuiApplication::primaryScreen();
    const int bottom = primary ? primary->availableGeometry().bottom() : 0;
    const int slot = toastAtPosition2;
    toastAtPosition2 = 0;
    ToastDialog *toast = slotToast(slot);
    if (!toast)
        return;
    toast->move(toast->x(), bottom - toast->height() - 11);
    toastAtPosition1 = slot;
    toast->setToastPosition(1);
}

void ChatDialog::moveThirdToSecond()
{
    ToastDialog *below = toastAtPosition(1);
    const int r = below ? below->y() : 0;
    const int slot = toastAtPosition3;
    toastAtPosition3 = 0;
    ToastDialog *toast = slotToast(slot);
    if (r == 0 || !toast)
        return;
    // Placed 5 px above the top edge of the toast below: with that edge at 992 and a height of 52,
    // y becomes 935.
    toast->move(toast->x(), r - toast->height() - 5);
    toastAtPosition2 = slot;
    toast->setToastPosition(2);
}

void ChatDialog::moveFourthToThird()
{
    ToastDialog *below = toastAtPosition(2);
    const int r = below ? below->y() : 0;
    ToastDialog *toast = toastAtPosition(4);
    if (r == 0 || !toast)
        return;
    toast->move(toast->x(), r - toast->height() - 5);
    toastAtPosition3 = toastAtPosition4;
    toastAtPosition4 = 0;
    toast->setToastPosition(3);
}

// The number names the slot, not the place on screen; removeToast() supplies the position that
// rearrangeToasts() needs.
void ChatDialog::on_destroyFirstToast() { rearrangeToasts(removeToast(firstToast, 1)); }
void ChatDialog::on_destroySecondToast() { rearrangeToasts(removeToast(secondToast, 2)); }
void ChatDialog::on_destroyThirdToast() { rearrangeToasts(removeToast(thirdToast, 3)); }
void ChatDialog::on_destroyFourthToast() { rearrangeToasts(removeToast(fourthToast, 4)); }

void ChatDialog::on_destroyChatToastAndDisplayChat(QString partID, bool privateID)
{
    show();
    if (QWidget *owner = parentWidget())
        owner->showNormal();
    // Conversation 0 is used for messages that are not private. toInt() also yields 0 when the id
    // is not a number.
    const int conversation = privateID ? partID.toInt() : 0;
    if (ui->chatVerticalFrame->height() != 0)
        participantDidSelect(conversation, QString(), true);
    chatToast = nullptr;
    emit sig_chatBubble(false);
}
