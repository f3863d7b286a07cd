#include "EmailPattern.h"

#include <QRegularExpression>

bool isEmailAddress(const QString &text)
{
    static const QRegularExpression pattern(
        QStringLiteral("^([A-Za-z0-9_\\-\\.\\`\\'])+\\@([A-Za-z0-9_\\-\\.])+\\.([A-Za-z]{2,16})$"),
        QRegularExpression::CaseInsensitiveOption);
    // "$" also matches before a final line feed: require the whole text.
    const QRegularExpressionMatch match = pattern.match(text);
    return match.hasMatch() && match.capturedLength() == text.size();
}
