/*
 * Turns remote mouse calls into lists of button and motion actions, posting nothing itself. down()
 * measures the time since the release that up() stored, and m_doubleClickSent carries its decision
 * to the matching up().
 */
#include "MouseClickTracker.h"

using Action = MouseClickTracker::Action;

MouseClickTracker::Actions MouseClickTracker::move()
{
    if (m_leftDown)
        return {Action::Move, Action::Drag};
    return {Action::Move};
}

MouseClickTracker::Actions MouseClickTracker::down(qint64 nowMs)
{
    m_leftDown = true;
    // After a release at 10000, a press at 11500 gives a double click; at 12000 the gap is 2000,
    // no longer below the limit.
    if (m_lastUpMs != 0 && nowMs - m_lastUpMs < kDoubleClickMs) {
        m_doubleClickSent = true;
        return doubleClick();
    }
    if (m_lastUpMs != 0)
        return m_doubleClickSent ? Actions{} : Actions{Action::LeftDown};
    m_doubleClickSent = false;
    return {Action::LeftDown};
}

MouseClickTracker::Actions MouseClickTracker::up(qint64 nowMs)
{
    if (m_doubleClickSent) {
        // The double click already released the button.
        m_doubleClickSent = false;
        // Without this, a third quick press could become another double click.
        m_lastUpMs = 0;
        return {};
    }
    m_lastUpMs = nowMs;
    return {Action::LeftUp};
}

MouseClickTracker::Actions MouseClickTracker::moveStop()
{
    if (!m_leftDown)
        return {Action::Move};
    m_leftDown = false;
    return {Action::Drag};
}

MouseClickTracker::Actions MouseClickTracker::rightClick()
{
    return {Action::RightDown, Action::RightUp};
}

MouseClickTracker::Actions MouseClickTracker::doubleClick()
{
    return {Action::LeftDown, Action::LeftUp, Action::LeftDown, Action::LeftUp};
}

void MouseClickTracker::reset()
{
    m_lastUpMs = 0;
}
