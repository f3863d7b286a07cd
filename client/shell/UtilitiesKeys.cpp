/*
 * Translates remote-control keys in two stages: the viewer turns a Qt key into a name, and the
 * host turns that name into a macOS virtual key code. Both are linear searches through constant
 * tables in which the first match wins. The names link the two tables, so a name changed in one
 * must change in the other as well.
 */
#include "Utilities.h"

#include <Qt>

#include <utility>

namespace {

// Shifted symbols travel as the unshifted key of a US keyboard; the shift key
// travels as its own event.
const std::pair<int, const char *> kViewerKeys[] = {
    {Qt::Key_Space, "space"},       {Qt::Key_Exclam, "1"},         {Qt::Key_QuoteDbl, "'"},
    {Qt::Key_NumberSign, "3"},      {Qt::Key_Dollar, "4"},         {Qt::Key_Percent, "5"},
    {Qt::Key_Ampersand, "7"},       {Qt::Key_ParenLeft, "9"},      {Qt::Key_ParenRight, "0"},
    {Qt::Key_Asterisk, "8"},        {Qt::Key_Plus, "="},           {Qt::Key_Colon, ";"},
    {Qt::Key_Less, ","},            {Qt::Key_Greater, "."},        {Qt::Key_Question, "/"},
    {Qt::Key_At, "2"},              {Qt::Key_AsciiCircum, "6"},    {Qt::Key_Underscore, "-"},
    {Qt::Key_BraceLeft, "["},       {Qt::Key_BraceRight, "]"},     {Qt::Key_Bar, "\\"},
    {Qt::Key_AsciiTilde, "tilde"},  {Qt::Key_Escape, "escape"},    {Qt::Key_Tab, "tab"},
    {Qt::Key_Backspace, "backspace"}, {Qt::Key_Return, "enter"},   {Qt::Key_Enter, "enter"},
    {Qt::Key_Insert, "insert"},     {Qt::Key_Delete, "delete"},    {Qt::Key_Pause, "pause"},
    {Qt::Key_Clear, "clear"},       {Qt::Key_Home, "home"},        {Qt::Key_End, "end"},
    {Qt::Key_Left, "leftarrow"},    {Qt::Key_Up, "uparrow"},       {Qt::Key_Right, "rightarrow"},
    {Qt::Key_Down, "downarrow"},    {Qt::Key_PageUp, "pageup"},    {Qt::Key_PageDown, "pagedown"},
    {Qt::Key_Shift, "shift"},       {Qt::Key_Control, "command"},  {Qt::Key_CapsLock, "capslock"},
    {Qt::Key_NumLock, "numlock"},   {0x010000E1, "option"},        {Qt::Key_Context1, "context"},
    {Qt::Key_Context2, "context"},  {Qt::Key_Context3, "context"}, {Qt::Key_Context4, "context"},
    {Qt::Key_unknown, "unknown"},
};

// macOS virtual key codes (ANSI layout), searched in this order.
const std::pair<const char *, int> kHostKeys[] = {
    {"A", 0},   {"S", 1},   {"D", 2},   {"F", 3},   {"H", 4},   {"G", 5},   {"Z", 6},   {"X", 7},
    {"C", 8},   {"V", 9},   {"B", 11},  {"Q", 12},  {"W", 13},  {"E", 14},  {"R", 15},  {"Y", 16},
    {"T", 17},  {"1", 18},  {"2", 19},  {"3", 20},  {"4", 21},  {"6", 22},  {"5", 23},  {"=", 24},
    {"9", 25},  {"7", 26},  {"-", 27},  {"8", 28},  {"0", 29},  {"]", 30},  {"O", 31},  {"U", 32},
    {"[", 33},  {"I", 34},  {"P", 35},  {"enter", 36}, {"L", 37}, {"J", 38}, {"'", 39}, {"K", 40},
    {";", 41},  {"\\", 42}, {",", 43},  {"/", 44},  {"N", 45},  {"M", 46},  {".", 47},  {"tab", 48},
    {"space", 49}, {"`", 50}, {"tilde", 50}, {"backspace", 51}, {"escape", 53}, {"command", 55},
    {"shift", 56}, {"capslock", 57}, {"ctrl", 59}, {"*", 67}, {"+", 69}, {"clear", 71},
    {"F5", 96}, {"F6", 97}, {"F7", 98}, {"F3", 99}, {"F8", 100}, {"F9", 101}, {"F11", 103},
    {"F13", 105}, {"F14", 107}, {"F10", 109}, {"F12", 111}, {"F15", 113}, {"insert", 114},
    {"home", 115}, {"pageup", 116}, {"delete", 117}, {"F4", 118}, {"end", 119}, {"F2", 120},
    {"pagedown", 121}, {"F1", 122}, {"leftarrow", 123}, {"rightarrow", 124}, {"downarrow", 125},
    {"uparrow", 126},
};

} // namespace

QString Utilities::getKeyNameFromQtKey(int qtKey)
{
    // Qt numbers the function keys consecutively, so the name is computed: the fifth gives "F5",
    // which the host maps to 96.
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F19)
        return QStringLiteral("F%1").arg(qtKey - Qt::Key_F1 + 1);
    // Several keys may share a name, as Return and Enter share "enter", so a name does not lead
    // back to one Qt key. For a shifted symbol, "!" becomes "1" and then host code 18.
    for (const auto &entry : kViewerKeys)
        if (entry.first == qtKey)
            return QString::fromLatin1(entry.second);
    // Letters and digits are not in the table and end here. For Qt::Key_A the code 65 is itself
    // the character "A".
    return QStringLiteral("Key");
}

int Utilities::getMacKeyCodeFromKeyName(const QString &keyName)
{
    // The names are compared exactly: "A" gives 0, while "a" finds nothing. An asterisk typed by a
    // viewer arrives as "8" and gives 28, whereas the name "*" gives 67.
    for (const auto &entry : kHostKeys)
        if (keyName == QLatin1String(entry.first))
            return entry.second;
    // Zero is the valid code of "A", so callers must test for a negative result.
    return -1;
}
