/*
 * Turns the recorded launch URL into a choice of window once the single-shot timer fires.
 */
#include "AppLaunchTimer.h"

#include "AppStartup.h"

#include <QStringList>
#include <QTimer>

AppLaunchTimer::AppLaunchTimer(QObject *parent, int intervalMs) : QObject(parent), m_timer(new QTimer(this))
{
    connect(m_timer, &QTimer::timeout, this, &AppLaunchTimer::showTime);
    m_timer->setSingleShot(true);
    m_timer->start(intervalMs);
}

void AppLaunchTimer::showTime()
{
    const QString url = startupState().launchUrl;
    // The parsers read the URL from index 1, as on a command line, so a program name has to fill
    // index 0.
    const QStringList arguments{QStringLiteral("KelmoraConference.app"), url};
    const bool sso = parseSsoLaunchUrl(arguments);
    if (sso || url.isEmpty())
        launchHomeDialog(sso);
    else
        launchRemotePresenter(arguments);
}
