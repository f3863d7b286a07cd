#pragma once

// Hunspell over one dictionary: `path`.dic and `path`.aff. Words travel in
// the dictionary's own encoding (its "SET" line, ISO8859-1 when none).

#include <QString>
#include <QStringList>

#include <memory>

class Hunspell;
class QTextCodec;

class SpellChecker {
public:
    explicit SpellChecker(const QString &dictionaryPath);
    ~SpellChecker();
    SpellChecker(const SpellChecker &) = delete;
    SpellChecker &operator=(const SpellChecker &) = delete;

    bool spell(const QString &word);
    QStringList suggest(const QString &word);

    // The chat input's dictionary: the resource folder's "en_US".
    static QString defaultDictionaryPath();

private:
    std::unique_ptr<Hunspell> hunspell;
    QString encoding = QStringLiteral("ISO8859-1");
    QTextCodec *codec = nullptr;
};
