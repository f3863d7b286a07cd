/*
 * Keeps one unowned pointer to the registered implementation; a destroyed implementation clears it
 * if still registered.
 */
#include "LaunchWindows.h"

namespace {
LaunchWindows *g_windows = nullptr;
}

LaunchWindows::~LaunchWindows()
{
    if (g_windows == this)
        g_windows = nullptr;
}

LaunchWindows *LaunchWindows::instance()
{
    return g_windows;
}

void LaunchWindows::setInstance(LaunchWindows *windows)
{
    g_windows = windows;
}
