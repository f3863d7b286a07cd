/*
 * Checks the document one text block at a time: highlightBlock() cuts out words, skips web
 * addresses and underlines what the dictionary rejects. underscoreLineSeen and spellCheckStart
 * outlive the call, so the result for a block with underscores depends on the blocks handled
 * before it.
 */
#include "Highlighter.h"

#include <QRegularExpression>

Highlighter::Highlighter(QTextDocument *document)
    : QSyntaxHighlighter(document), spellChecker(std::make_unique<SpellChecker>(SpellChecker::defaultDictionaryPath()))
{
    spellCheckFormat.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    spellCheckFormat.setUnderlineColor(QColor(QStringLiteral("red")));
}

void Highlighter::highlightBlock(const QString &text)
{
    // Returning without setFormat() leaves the block with no underline.
    if (!spellCheckActive)
        return;
    static const QRegularExpression wordPattern(QStringLiteral("\\b([\\w\\'\\:\\.\\/\\?\\=\\+\\%]+)\\b"));
    static const QRegularExpression webAddress(QStringLiteral(
        "^((ftp|http|https)?:\\/\\/)?(www\\.)?[-a-zA-Z0-9@:%._+~#=]{2,256}\\.[a-z]{2,6}([-a-zA-Z0-9@:%_+.~#?&\\/=]*)$"));

    QRegularExpressionMatch match = wordPattern.match(text);
    // Underscores are word characters, so a separator line also matches and gets past this test.
    if (!match.hasMatch())
        return;
    // A line of underscores separates a quoted message from the reply below
    // it: checking resumes after the underscores on the following line.
    const int underscores = text.count(QLatin1Char('_'));
    int start;
    if (underscores == 0) {
        start = match.capturedStart();
    } else if (underscores == text.length()) {
        underscoreLineSeen = true;
        spellCheckStart = 0;
        return;
    } else if (underscoreLineSeen) {
        spellCheckStart = underscores;
        underscoreLineSeen = false;
        start = underscores;
    } else {
        start = spellCheckStart;
    }

    while (start >= 0 && start < text.length()) {
        const int length = match.capturedLength();
        const QString word = text.mid(start, length);
        if (!word.isEmpty() && !webAddress.match(word).hasMatch() && !spellChecker->spell(word))
            setFormat(start, length, spellCheckFormat);
        // Continues behind the checked word: in "helo world" the first word covers 0 to 3, the
        // search resumes at 4 and finds "world" at 5.
        match = wordPattern.match(text, start + length);
        if (!match.hasMatch())
            break;
        start = match.capturedStart();
    }
}
