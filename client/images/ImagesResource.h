#pragma once

// Registers the compiled-in pictures (":/Images/images/..."). The resource
// lives in a static library, whose registration object the linker may drop,
// so every user calls this once before it loads a picture; repeated calls
// are harmless.
void kcInitImages();
