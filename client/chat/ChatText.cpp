#include "ChatText.h"

#include <QUrl>
#include <QVector>

namespace {

// The leading blank separates the attribute from the href before it. The value is unquoted and so
// must not contain blanks.
const char *const kOwnStyle = " style=color:#FFF;text-decoration:underline;";
const char *const kReceivedStyle = " style=color:#564F82;text-decoration:underline;";

bool isAlnum(QChar c) { return c.unicode() < 128 && (c.isLetterOrNumber()); }
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }

// Character classes of the address forms.
enum CharClass { kAlnum, kAlnumDot, kAlnumColon, kDigits };

bool inClass(QChar c, CharClass cls)
{
    switch (cls) {
    case kAlnum:
        return isAlnum(c);
    case kAlnumDot:
        return isAlnum(c) || c == QLatin1Char('.');
    case kAlnumColon:
        return isAlnum(c) || c == QLatin1Char(':');
    case kDigits:
        return isDigit(c);
    }
    return false;
}

struct Group {
    CharClass cls;
    bool atLeastOne;
};

// Whether some prefix of text[from..] matches the groups in sequence, each a
// run of its class (one or more, or any number). Simulated as bit sets of
// group positions: one pass over the prefix, no backtracking.
bool prefixMatches(const QString &text, int from, const QVector<Group> &groups)
{
    // Bit n stands for "all groups done", so a form must have fewer than 32 groups; the longest
    // one here has 5.
    const int n = groups.size();
    // ready: bit k = group k may start here; inside: bit k = in group k, its minimum met.
    auto spread = [&](quint32 ready) {
        // A group that may be empty lets the next one start as well.
        for (int k = 0; k < n; ++k)
            if ((ready >> k & 1u) && !groups[k].atLeastOne)
                ready |= 1u << (k + 1);
        // One ascending pass is enough, because a bit set for k + 1 is looked at in the very next
        // turn.
        return ready;
    };
    quint32 ready = spread(1u);
    quint32 inside = 0;
    // Without groups, bit 0 is already the final bit, so the form fits any text, even an empty
    // rest.
    if (ready >> n & 1u)
        return true;
    // Example with the groups kAlnumDot and kAlnum, one or more each, on "ab": "a" puts us inside
    // group 0 and makes group 1 ready; "b" fits group 1, which sets bit 2, and the match is
    // reported. A lone "a" runs out of text first and fails.
    for (int i = from; i < text.size(); ++i) {
        const QChar c = text.at(i);
        quint32 next = 0;
        for (int k = 0; k < n; ++k)
            if (((ready | inside) >> k & 1u) && inClass(c, groups[k].cls))
                next |= 1u << k;
        // No group can take this character, so no longer prefix can match either.
        if (!next)
            return false;
        inside = next;
        ready = spread(next << 1);
        if (ready >> n & 1u)
            return true;
    }
    return false;
}

struct Form {
    bool www; // "www." forms, else scheme forms
    QVector<Group> groups;
};

const QVector<Form> &schemeForms()
{
    static const QVector<Form> forms = {
        {false, {{kAlnumDot, true}, {kAlnumColon, true}, {kDigits, true}}},
        {false, {{kAlnumDot, true}, {kAlnumDot, true}, {kAlnumColon, true}, {kDigits, true}}},
        {false, {{kAlnumDot, true}, {kAlnumDot, true}, {kAlnumDot, true}, {kAlnumColon, true}, {kDigits, true}}},
        {false, {{kAlnumDot, true}, {kAlnum, true}}},
        {false, {{kAlnumDot, true}, {kAlnumDot, true}, {kAlnum, true}}},
        {false, {{kAlnumDot, true}, {kAlnumDot, true}, {kAlnumDot, true}}},
    };
    return forms;
}

const QVector<Form> &wwwForms()
{
    static const QVector<Form> forms = {
        {true, {{kAlnumDot, false}, {kAlnumColon, false}, {kDigits, true}}},
        {true, {{kAlnumDot, false}, {kAlnumDot, false}, {kAlnumColon, false}, {kDigits, true}}},
        {true, {}},
    };
    return forms;
}

// Length of a scheme ending in "://" at `at`, else 0.
int schemeLength(const QString &text, int at)
{
    static const char *const schemes[] = {"https://", "http://", "ftps://", "ftp://", "tcp://"};
    for (const char *scheme : schemes) {
        const QLatin1String s(scheme);
        // Near the end of the text midRef returns a shorter piece, which then compares unequal, so
        // no bounds check is needed.
        if (text.midRef(at, s.size()).compare(s, Qt::CaseInsensitive) == 0)
            return s.size();
    }
    return 0;
}

int wwwLength(const QString &text, int at)
{
    return text.midRef(at, 4).compare(QLatin1String("www."), Qt::CaseInsensitive) == 0 ? 4 : 0;
}

// End of an address: the next blank or "<".
int addressEnd(const QString &text, int from)
{
    // Stopping at "<" keeps a "<br>" put in by escapeMessage out of the address.
    int i = from;
    while (i < text.size() && text.at(i) != QLatin1Char(' ') && text.at(i) != QLatin1Char('<'))
        ++i;
    return i;
}

QString escapeHref(QString href)
{
    // Ampersands go first; later, this step would also escape the ones in "&#39;" and "&quot;".
    href.replace(QLatin1Char('&'), QLatin1String("&amp;"));
    href.replace(QLatin1Char('\''), QLatin1String("&#39;"));
    href.replace(QLatin1Char('"'), QLatin1String("&quot;"));
    return href;
}

// Replaces every address of one form; returns the text unchanged when none.
QString applyForm(const QString &text, const Form &form, const char *style)
{
    QString out;
    int copied = 0;
    int i = 0;
    bool changed = false;
    while (i < text.size()) {
        const int head = form.www ? wwwLength(text, i) : schemeLength(text, i);
        if (head == 0 || !prefixMatches(text, i + head, form.groups)) {
            ++i;
            continue;
        }
        const int end = addressEnd(text, i + head);
        const QString address = text.mid(i, end - i);
        const QString href = form.www ? QStringLiteral("http://") + address : address;
        out += text.midRef(copied, i - copied);
        out += QStringLiteral("<a href='") + escapeHref(href) + QLatin1Char('\'') + QLatin1String(style) +
               QLatin1Char('>') + address + QStringLiteral("</a>");
        copied = i = end;
        changed = true;
    }
    if (!changed)
        return text;
    out += text.midRef(copied);
    return out;
}

} // namespace

QString ChatText::escapeMessage(const QString &text)
{
    QString shown = text;
    // The angle brackets must be replaced before the line breaks, or the inserted "<br>" tags
    // would be escaped too.
    shown.replace(QLatin1String("<"), QLatin1String("&lt;"));
    shown.replace(QLatin1String(">"), QLatin1String("&gt;"));
    // The pair comes before its single characters so that it gives one break, not two.
    shown.replace(QLatin1String("\n\r"), QLatin1String("<br>"));
    shown.replace(QLatin1String("\r"), QLatin1String("<br>"));
    shown.replace(QLatin1String("\n"), QLatin1String("<br>"));
    shown.replace(QLatin1String("\t"), QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;"));
    return shown;
}

QString ChatText::convertLinks(const QString &text, bool ownMessage)
{
    const char *style = ownMessage ? kOwnStyle : kReceivedStyle;
    for (const QVector<Form> *forms : {&schemeForms(), &wwwForms()})
        for (const Form &form : *forms) {
            const QString converted = applyForm(text, form, style);
            // Returning at once keeps later forms from finding the address inside an href just
            // written and wrapping it again.
            if (converted != text)
                return converted;
        }
    return text;
}

bool ChatText::isOpenableLink(const QString &url)
{
    const QString scheme = QUrl(url).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("ftp") ||
           scheme == QLatin1String("ftps");
}
