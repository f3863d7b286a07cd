#include "EngineTexts.h"

#include "Folders.h"

#include <QFileInfo>

QString programCaBundle()
{
    const QString bundle = Folders::resourceFolder() + QStringLiteral("/cacert.pem");
    return QFileInfo::exists(bundle) ? bundle : QString();
}
