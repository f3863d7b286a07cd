// The chat input: height, keys, the file chip, drops and spelling.

#include "CustomTextEdit.h"
#include "Highlighter.h"
#include "SpellChecker.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QTimer>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>
#include <QTextLayout>
#include <QUrl>
#include <gtest/gtest.h>

namespace {

// Drops are handed to the edit as Qt's drag manager would at the end of a
// drag; a synthetic drop event sent through the application is discarded
// without a drag in progress.
struct DropTarget : CustomTextEdit {
    using CustomTextEdit::dropEvent;
};

// A visible edit for one test. It starts at the minimum height, so a text that fits one line
// leaves the height as it was.
struct Edit {
    Edit()
    {
        // The key handling reached by press() depends on this filter, which must therefore be in
        // place before the first key.
        edit.installEventFilter(&edit);
        edit.resize(300, CustomTextEdit::kMinimumHeight);
        edit.show();
        (void)QTest::qWaitForWindowExposed(&edit);
    }
    // Sends a key press without a release. sendEvent() delivers it before returning, so a test can
    // check the effect on its next line.
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString &text = QString())
    {
        // The edit filters its own events, as the chat panel installs it.
        QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(&edit, &event);
    }
    DropTarget edit;
};

// Whether any character of `word` in the edit's first block is underlined.
bool Underlined(QTextDocument *document, const QString &word)
{
    // Reads the formats from the block's layout, where QSyntaxHighlighter puts them; the
    // document's own character formats stay unchanged. The position tested is that of the word's
    // first letter: in "see kelmora.example/join and the meetnig now" the misspelt word starts at
    // 33, so a range from 33 with length 7 covers it. A word that is absent gives -1, which lies
    // in no range, so the result is false.
    const QTextBlock block = document->firstBlock();
    const int start = block.text().indexOf(word);
    for (const QTextLayout::FormatRange &range : block.layout()->formats())
        if (range.format.fontUnderline() || range.format.underlineStyle() != QTextCharFormat::NoUnderline)
            if (range.start <= start && start < range.start + range.length)
                return true;
    return false;
}

} // namespace

TEST(SpellChecker, BundledEnglishDictionary)
{
    SpellChecker checker(SpellChecker::defaultDictionaryPath());
    EXPECT_TRUE(checker.spell("meeting"));
    EXPECT_FALSE(checker.spell("meetnig"));
    EXPECT_TRUE(checker.suggest("meetnig").contains("meeting"));
    // A missing dictionary accepts nothing and does not crash.
    SpellChecker missing("/nonexistent/xx_XX");
    EXPECT_FALSE(missing.spell("meeting"));
}

TEST(CustomTextEdit, GrowsBetween31And60Pixels)
{
    Edit e;
    QSignalSpy heightChanged(&e.edit, &CustomTextEdit::textEditHeightChanged);
    e.edit.setPlainText("short");
    EXPECT_EQ(e.edit.height(), 31);
    // One line fits the starting height, so there is no change to report.
    EXPECT_EQ(heightChanged.count(), 0);
    e.edit.setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10");
    // Ten lines need more than the upper limit, so the height stops at 60.
    EXPECT_EQ(e.edit.height(), 60);
    ASSERT_EQ(heightChanged.count(), 1);
    // The signal carries the old height minus the new one: 31 - 60 = -29, negative when the edit
    // grows.
    EXPECT_FLOAT_EQ(heightChanged.at(0).at(0).toFloat(), -29.0f);
    e.edit.setPlainText("1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11");
    EXPECT_EQ(heightChanged.count(), 1); // still 60: no signal
    e.edit.clear();
    EXPECT_EQ(e.edit.height(), 31);
    // Shrinking back from 60 to 31 is a change too, and gives the second signal.
    EXPECT_EQ(heightChanged.count(), 2);
}

TEST(CustomTextEdit, KeysWithAndWithoutAFileChip)
{
    Edit e;
    QSignalSpy enter(&e.edit, &CustomTextEdit::sig_EnterKeyPress);
    QSignalSpy tab(&e.edit, &CustomTextEdit::sig_TabKeyPress);
    QSignalSpy removed(&e.edit, &CustomTextEdit::sig_selectedFileRemoved);

    // The main Return key and the keypad's Enter are different key codes; both must ask for
    // sending, which makes the count 2.
    e.press(Qt::Key_Return);
    e.press(Qt::Key_Enter);
    e.press(Qt::Key_Tab);
    EXPECT_EQ(enter.count(), 2);
    EXPECT_EQ(tab.count(), 1);
    e.press(Qt::Key_H, Qt::NoModifier, "h");
    // With Shift held, Return breaks the line and does not ask for sending, so the count below
    // stays at 2.
    e.press(Qt::Key_Return, Qt::ShiftModifier);
    e.press(Qt::Key_I, Qt::NoModifier, "i");
    EXPECT_EQ(enter.count(), 2);
    EXPECT_EQ(e.edit.toPlainText().size(), 3); // "h", a line break, "i"

    e.edit.addFileToTextEdit("/home/ann/report.pdf");
    EXPECT_TRUE(e.edit.fileSelected());
    // Kept whole for the comparisons below, since the chip's text is only known to end with the
    // file name.
    const QString chip = e.edit.toPlainText();
    EXPECT_TRUE(chip.endsWith("report.pdf"));
    // While a file is chosen, typed letters are swallowed, so the text stays equal to the chip.
    e.press(Qt::Key_X, Qt::NoModifier, "x");
    EXPECT_EQ(e.edit.toPlainText(), chip);
    // Selecting everything still works with a chip. The selection stays in place for the Backspace
    // further down.
    e.press(Qt::Key_A, Qt::ControlModifier, "a");
    EXPECT_EQ(e.edit.textCursor().selectedText().size(), chip.size());
    // A chosen file can be sent like text: the count goes from 2 to 3 and the chip remains.
    e.press(Qt::Key_Return);
    EXPECT_EQ(enter.count(), 3);
    // Backspace takes away the whole chip, not one character, and reports the removal once.
    e.press(Qt::Key_Backspace);
    EXPECT_FALSE(e.edit.fileSelected());
    EXPECT_TRUE(e.edit.toPlainText().isEmpty());
    EXPECT_EQ(removed.count(), 1);

    // Any programmatic change clears the chip state.
    e.edit.addFileToTextEdit("/tmp/a.txt");
    e.edit.setPlainText("typed");
    EXPECT_FALSE(e.edit.fileSelected());
}

// In the video window another widget holds the focus when the docked panel
// shows: a click into the input must take it, so typing reaches the input.
TEST(CustomTextEdit, ClickTakesTheFocusFromAnotherWidget)
{
    QWidget window;
    auto *button = new QPushButton(QStringLiteral("Lock"), &window);
    auto *edit = new CustomTextEdit(&window);
    edit->installEventFilter(edit);
    edit->setGeometry(0, 40, 300, CustomTextEdit::kMinimumHeight);
    window.resize(300, 80);
    window.show();
    // A widget has the focus only while its window is active, so the window must be active before
    // either hasFocus() check means anything.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());

    // A scroll area gets its mouse events through the viewport, so the click goes there while the
    // focus is expected on the edit itself.
    QTest::mouseClick(edit->viewport(), Qt::LeftButton);
    EXPECT_TRUE(edit->hasFocus());
    // The keys go to whichever widget has the focus, not to the edit by name. Text arriving in the
    // edit thus shows that the click moved the focus.
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("hello"));
    EXPECT_EQ(edit->toPlainText(), QStringLiteral("hello"));
}

TEST(CustomTextEdit, DropTakesTheFirstFileOnly)
{
    Edit e;
    QSignalSpy dropped(&e.edit, &CustomTextEdit::sig_FileDropped);
    QMimeData data;
    // Three files in one drop: the first gives the signal and the chip, the other two are left
    // out.
    data.setUrls({QUrl::fromLocalFile("/tmp/one.docx"), QUrl::fromLocalFile("/tmp/two.png"),
                  QUrl::fromLocalFile("/tmp/three.txt")});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    e.edit.dropEvent(&drop);
    ASSERT_EQ(dropped.count(), 1);
    EXPECT_EQ(dropped.at(0).at(0).value<QFileInfo>().fileName(), "one.docx");
    EXPECT_TRUE(e.edit.toPlainText().endsWith("one.docx"));

    QMimeData text;
    text.setText("no urls");
    QDropEvent plain(QPointF(5, 5), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    e.edit.dropEvent(&plain);
    // A drop without file addresses adds no signal; the 1 is from the drop before.
    EXPECT_EQ(dropped.count(), 1);
}

TEST(Highlighter, MarksMisspeltWordsButNotWebAddresses)
{
    QTextDocument document;
    Highlighter highlighter(&document);
    document.setPlainText("see kelmora.example/join and the meetnig now");
    // Runs the highlighting at once, so the formats are complete when the checks read them.
    highlighter.rehighlight();
    EXPECT_TRUE(Underlined(&document, "meetnig"));
    EXPECT_FALSE(Underlined(&document, "kelmora.example/join"));
    EXPECT_FALSE(Underlined(&document, "see"));

    highlighter.spellCheckActive = false;
    document.setPlainText("meetnig");
    // Repeats the pass with the flag off. The word is the one that was underlined above, so only
    // the flag can explain the difference.
    highlighter.rehighlight();
    EXPECT_FALSE(Underlined(&document, "meetnig"));
}

TEST(CustomTextEdit, CorrectingAWordReplacesIt)
{
    Edit e;
    e.edit.setPlainText("the meetnig");
    QTextCursor cursor = e.edit.textCursor();
    // The end of "the meetnig" is position 11; one step left is 10, between the last two letters
    // and so inside the misspelt word, which is the one the menu must offer to correct.
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::Left);
    e.edit.setTextCursor(cursor);
    // The menu is modal: choose from it as soon as it shows.
    QTimer::singleShot(0, [&] {
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (auto *menu = qobject_cast<QMenu *>(widget); menu && menu->isVisible()) {
                const QList<QAction *> actions = menu->actions();
                for (QAction *action : actions)
                    if (action->text() == "meeting") {
                        action->trigger();
                        break;
                    }
                // Closes the menu even when no suggestion matched. Otherwise showContextMenu()
                // would not return and the test would hang instead of failing at the comparison.
                menu->close();
            }
    });
    e.edit.showContextMenu(QPoint(5, 5));
    EXPECT_EQ(e.edit.toPlainText(), "the meeting");
}
