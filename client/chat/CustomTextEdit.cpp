/*
 * Keeps one flag, isFileSelected, that switches the input between text editing and showing a file
 * chip. Key presses reach eventFilter() first, which turns Return and Tab into signals and, in
 * chip mode, swallows other keys after handling removal and select-all. Text changes pass through
 * on_textChanged(), which clears the flag and fits the height, so code that shows a chip must set
 * the flag after it has changed the text. The context menu stores its suggestions in a member that
 * onCorrectSpelling() reads back by index.
 */
#include "CustomTextEdit.h"

#include "Utilities.h"

#include <QActionGroup>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMimeData>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <cmath>

namespace {

const char kMenuStyle[] =
    "QMenu {background-color: rgb(255, 255, 255);border: 1px solid black;}"
    "QMenu::item{background-color: rgb(255, 255, 255);color: rgb(0, 0, 0);}"
    "QMenu::item:selected{background-color: rgb(128, 128, 128);color: rgb(0, 0, 0);}"
    "QMenu::item:disabled{background-color: rgb(255, 255, 255);color: rgb(128, 128, 128);}";

// Drops modifier bits such as the keypad one, so Enter on the number pad still equals plain
// Qt::Key_Enter. Shift, Ctrl, Alt and Meta stay in, so Shift+Return is not taken for Return.
int KeyCombination(const QKeyEvent *event)
{
    const Qt::KeyboardModifiers kept = Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return event->key() | int(event->modifiers() & kept);
}

} // namespace

CustomTextEdit::CustomTextEdit(QWidget *parent)
    : QTextEdit(parent), spellChecker(std::make_unique<SpellChecker>(SpellChecker::defaultDictionaryPath())),
      utilities(Utilities::getInstance())
{
    setContextMenuPolicy(Qt::CustomContextMenu);
    // A click puts the cursor here, also when another widget of the window
    // (the video window's buttons) holds the focus.
    setFocusPolicy(Qt::StrongFocus);
    connect(this, &QWidget::customContextMenuRequested, this, &CustomTextEdit::showContextMenu);
    connect(this, &QTextEdit::textChanged, this, &CustomTextEdit::on_textChanged);
}

CustomTextEdit::~CustomTextEdit() = default;

void CustomTextEdit::on_textChanged()
{
    emit sig_textChanged();
    // An edit ends chip mode, and that includes the edits addFileToTextEdit() makes itself, which
    // is why it sets the flag last.
    isFileSelected = false;
    const int height = std::clamp(int(std::lround(document()->size().height())), kMinimumHeight, kMaximumHeight);
    if (height == this->height())
        return;
    // Sent before resize(), while height() still gives the old value: growing from 31 to 48 emits
    // -17.
    emit textEditHeightChanged(float(this->height() - height));
    resize(width(), height);
    updateGeometry();
}

bool CustomTextEdit::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress)
        return QTextEdit::eventFilter(watched, event);
    auto *keyEvent = static_cast<QKeyEvent *>(event);
    const int combination = KeyCombination(keyEvent);
    if (combination == Qt::Key_Return || combination == Qt::Key_Enter) {
        emit sig_EnterKeyPress();
        return true;
    }
    if (combination == Qt::Key_Tab) {
        emit sig_TabKeyPress();
        return true;
    }
    if (!isFileSelected) {
        if (QKeySequence(combination).toString(QKeySequence::PortableText) == QLatin1String("Ctrl+Return"))
            insertPlainText(QStringLiteral("\r"));
        return QTextEdit::eventFilter(watched, event);
    }
    if (combination == Qt::Key_Backspace || combination == Qt::Key_Delete) {
        isFileSelected = false;
        clear();
        // Emitted after clear(), so a listener finds the input already empty and fileSelected()
        // false.
        emit sig_selectedFileRemoved();
    } else if (keyEvent->key() == Qt::Key_A) {
        selectAll();
    }
    // In chip mode the key stops here, so typing cannot alter the file name.
    return true;
}

void CustomTextEdit::dropEvent(QDropEvent *event)
{
    QStringList paths;
    if (event->mimeData()->hasUrls())
        for (const QUrl &url : event->mimeData()->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
    // Only local files count: dropped text or web links are refused, and of several files just the
    // first is shown.
    if (paths.isEmpty()) {
        event->ignore();
        return;
    }
    addFileToTextEdit(paths.first());
    emit sig_FileDropped(QFileInfo(paths.first()));
    event->acceptProposedAction();
}

void CustomTextEdit::addFileToTextEdit(const QString &filePath)
{
    const QString name = filePath.split(QLatin1Char('/')).last();
    // Plain text: a file name is never markup.
    setPlainText(name);
    QTextCursor cursor = textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.insertImage(QStringLiteral("qrc:") + utilities->getIconStyleFromExtension(name, false));
    cursor.movePosition(QTextCursor::End);
    setTextCursor(cursor);
    isFileSelected = true;
}

void CustomTextEdit::showContextMenu(const QPoint &position)
{
    // The word is taken at the text cursor, not at the mouse position. onCorrectSpelling() selects
    // it the same way, and the two must agree or the wrong word is replaced.
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::WordUnderCursor);
    const QString word = cursor.selectedText();

    QMenu *menu = createStandardContextMenu();
    if (isFileSelected) {
        for (QAction *action : menu->actions()) {
            const QString text = action->text();
            // Entries are recognised by their label, which for Cut has Qt's mnemonic mark inside
            // the word.
            if (text.contains(QLatin1String("Paste"), Qt::CaseInsensitive) ||
                text.contains(QLatin1String("Copy"), Qt::CaseInsensitive) ||
                text.contains(QLatin1String("Cu&t"), Qt::CaseInsensitive) ||
                text.contains(QLatin1String("Undo"), Qt::CaseInsensitive))
                action->setEnabled(false);
            if (text.contains(QLatin1String("Delete"), Qt::CaseInsensitive))
                connect(action, &QAction::triggered, this, &CustomTextEdit::deleteFileFromTextEdit);
        }
    } else if (!word.isEmpty() && !spellChecker->spell(word)) {
        suggestions = spellChecker->suggest(word);
        // A child of the menu, so it goes when the menu is deleted. One connection on the group
        // serves all suggestions, and the number stored in each action tells them apart.
        auto *group = new QActionGroup(menu);
        group->setExclusive(false);
        menu->addSeparator();
        for (int i = 0; i < suggestions.size(); ++i) {
            QAction *action = menu->addAction(suggestions.at(i));
            action->setData(i);
            group->addAction(action);
        }
        connect(group, &QActionGroup::triggered, this, &CustomTextEdit::onCorrectSpelling);
    }
    menu->setStyleSheet(QString::fromLatin1(kMenuStyle));
    menu->exec(mapToGlobal(position));
    // exec() blocks until the menu closes, so the slot of a chosen entry has already run.
    // createStandardContextMenu() leaves ownership with the caller.
    delete menu;
}

void CustomTextEdit::onCorrectSpelling(QAction *triggeredAction)
{
    const int index = triggeredAction->data().toInt();
    if (index < 0 || index >= suggestions.size())
        return;
    QTextCursor cursor = textCursor();
    cursor.select(QTextCursor::WordUnderCursor);
    cursor.removeSelectedText();
    cursor.insertText(suggestions.at(index));
    setTextCursor(cursor);
}

void CustomTextEdit::deleteFileFromTextEdit()
{
    isFileSelected = false;
    clear();
    // sender() is null when this is called directly and not by a signal; then there is no
    // connection to drop.
    if (auto *action = qobject_cast<QAction *>(sender()))
        disconnect(action, &QAction::triggered, this, &CustomTextEdit::deleteFileFromTextEdit);
    emit sig_selectedFileRemoved();
}
