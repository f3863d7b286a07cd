#pragma once

#include "WaitUntil.h"

#include "DialogTestSupport.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

using kc::testing::waitUntil;
