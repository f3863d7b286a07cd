/*
 * Keeps one pointer that setInstance replaces and instance returns, without owning it.
 */
#include "VideoSessionLink.h"

namespace {
VideoSessionLink *g_link = nullptr;
}

VideoSessionLink *VideoSessionLink::instance() { return g_link; }

void VideoSessionLink::setInstance(VideoSessionLink *link) { g_link = link; }
