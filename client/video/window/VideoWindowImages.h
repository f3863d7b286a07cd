#pragma once

// Registers the video window's compiled-in pictures (":/Images/images/...",
// beside the program's own). The resource lives in a static library, so the
// tiles and the window call this before they load a picture; repeated calls
// are harmless.
void kcInitVideoWindowImages();
