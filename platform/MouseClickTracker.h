#pragma once

#include <QtGlobal>

#include <vector>

// The click rules of remote-control mouse input, apart from the system that
// posts the events: which button events a remote move, press or release
// becomes. A press within 2000 ms of the last posted release becomes a whole
// double click, and its release then posts nothing. Times are milliseconds
// since the epoch. One instance lives on the GUI thread.
class MouseClickTracker {
public:
    enum class Action { Move, Drag, LeftDown, LeftUp, RightDown, RightUp };
    using Actions = std::vector<Action>;

    static constexpr qint64 kDoubleClickMs = 2000;

    Actions move();
    Actions down(qint64 nowMs);
    Actions up(qint64 nowMs);
    Actions moveStop();
    Actions rightClick();
    Actions doubleClick();
    // Forgets the last release (a new remote-control session).
    void reset();

private:
    bool m_leftDown = false;
    bool m_doubleClickSent = false;
    qint64 m_lastUpMs = 0; // 0: no release posted
};
