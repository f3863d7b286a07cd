#pragma once

#include <QString>

// The form of an e-mail address the service accepts, matched against the
// whole text ignoring case: local part of letters, digits and _ - . ` ',
// "@", a domain of letters, digits and _ - ., a point and 2 to 16 letters.
bool isEmailAddress(const QString &text);
