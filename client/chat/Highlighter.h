#pragma once

// Underlines misspelt words of the chat input in red; web addresses are
// never marked.

#include "SpellChecker.h"

#include <QSyntaxHighlighter>
#include <QTextCharFormat>

#include <memory>

class Highlighter : public QSyntaxHighlighter {
    Q_OBJECT
public:
    explicit Highlighter(QTextDocument *document);

    // Cleared by the panel while a file chip is shown.
    bool spellCheckActive = true;

protected:
    void highlightBlock(const QString &text) override;

private:
    std::unique_ptr<SpellChecker> spellChecker;
    bool underscoreLineSeen = false;
    int spellCheckStart = 0;
    QTextCharFormat spellCheckFormat;
};
