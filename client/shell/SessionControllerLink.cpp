/*
 * Keeps the one registered controller and the function that can create it.
 */
#include "SessionControllerLink.h"

namespace {
SessionControllerLink *g_controller = nullptr;
SessionControllerLink *(*g_factory)() = nullptr;
}

SessionControllerLink::~SessionControllerLink()
{
    // Only the registered controller clears the pointer, so destroying a replaced one leaves its
    // successor registered.
    if (g_controller == this)
        g_controller = nullptr;
}

SessionControllerLink *SessionControllerLink::instance()
{
    return g_controller;
}

void SessionControllerLink::setInstance(SessionControllerLink *controller)
{
    g_controller = controller;
}

SessionControllerLink *SessionControllerLink::obtain()
{
    // The factory runs only while no controller is registered.
    if (!g_controller && g_factory)
        g_controller = g_factory();
    return g_controller;
}

void SessionControllerLink::setFactory(SessionControllerLink *(*factory)())
{
    g_factory = factory;
}
