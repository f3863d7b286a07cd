/*
 * Loads a Hunspell dictionary and finds out which encoding its affix file declares, so that words
 * can be converted from Qt's Unicode strings and suggestions converted back. The constructor must
 * settle codec before spell() or suggest() runs, since both use it without a check.
 */
#include "SpellChecker.h"

#include "Utilities.h"

#include <QFile>
#include <QRegularExpression>
#include <QTextCodec>
#include <QTextStream>

#include <hunspell.hxx>

SpellChecker::SpellChecker(const QString &dictionaryPath)
{
    const QByteArray dictionary = QFile::encodeName(dictionaryPath + QStringLiteral(".dic"));
    const QByteArray affix = QFile::encodeName(dictionaryPath + QStringLiteral(".aff"));
    hunspell = std::make_unique<Hunspell>(affix.constData(), dictionary.constData());

    QFile affixFile(dictionaryPath + QStringLiteral(".aff"));
    // If the file cannot be opened, or has no SET line before its first empty line, encoding keeps
    // its default. A line "SET UTF-8" yields "UTF-8".
    if (affixFile.open(QIODevice::ReadOnly | QIODevice::Text)) {
        static const QRegularExpression setLine(QStringLiteral("^\\s*SET\\s+([A-Z0-9\\-]+)\\s*"),
                                                QRegularExpression::CaseInsensitiveOption);
        QTextStream stream(&affixFile);
        while (!stream.atEnd()) {
            const QString line = stream.readLine();
            if (line.isEmpty())
                break;
            const QRegularExpressionMatch match = setLine.match(line);
            if (match.hasMatch()) {
                encoding = match.captured(1);
                break;
            }
        }
    }
    codec = QTextCodec::codecForName(encoding.toLatin1());
    // An encoding Qt does not know: words go as UTF-8, which every current
    // Hunspell dictionary of Debian uses.
    if (!codec)
        codec = QTextCodec::codecForName("UTF-8");
}

// Defined here, where Hunspell is a complete type, because std::unique_ptr needs that to delete
// it.
SpellChecker::~SpellChecker() = default;

bool SpellChecker::spell(const QString &word)
{
    return hunspell->spell(codec->fromUnicode(word).toStdString());
}

QStringList SpellChecker::suggest(const QString &word)
{
    QStringList suggestions;
    for (const std::string &suggestion : hunspell->suggest(codec->fromUnicode(word).toStdString()))
        suggestions << codec->toUnicode(QByteArray::fromStdString(suggestion));
    return suggestions;
}

// Has no extension, as the constructor appends .dic and .aff.
QString SpellChecker::defaultDictionaryPath()
{
    return Utilities::getInstance()->getResourceFolderPath() + QStringLiteral("/en_US");
}
