#pragma once

// Text rules of the chat panel: how a message is escaped for the rich-text
// views and how web addresses in it become anchors. Pure functions.

#include <QString>

namespace ChatText {

// "<" and ">" become entities, line breaks ("\n\r", "\r", "\n", in that
// order) "<br>", a tab four "&nbsp;". Ampersands stay: an entity typed by
// the sender is rendered, and without "<" no tag can be formed.
QString escapeMessage(const QString &text);

// Wraps web addresses in anchors. Addresses with a scheme (http, https, ftp,
// ftps, tcp; any case) are tried first; only when none is found are "www."
// addresses wrapped, with "http://" put before the href. The visible text is
// the address as written; the href value has its quotes and ampersands
// escaped, so no address can leave its attribute. An address runs to the
// next blank or "<". Linear in the text's length (a 10,240-character token
// is scanned once per form). `ownMessage` picks the white link style of the
// user's own bubbles, else the dark one of received bubbles.
QString convertLinks(const QString &text, bool ownMessage);

// Whether the conversation view may open `url`: http, https, ftp and ftps only.
bool isOpenableLink(const QString &url);

} // namespace ChatText
