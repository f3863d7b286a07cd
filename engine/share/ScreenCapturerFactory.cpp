#include "share/ScreenCapturer.h"
#include "share/SyntheticScreenCapturer.h"

namespace tandrel::share {

std::unique_ptr<ScreenCapturer> CreateX11ScreenCapturer();

std::unique_ptr<ScreenCapturer> CreateScreenCapturer(const std::string& monitor, int width, int height)
{
    if (monitor.rfind("synthetic", 0) == 0) {
        // The synthetic screen is as large as the capture size asks, 1280 x 720 by default.
        const Size size{width >= 64 && width <= 16384 ? width : 1280, height >= 64 && height <= 16384 ? height : 720};
        return std::make_unique<SyntheticScreenCapturer>(SyntheticScreenCapturer::ModeFromText(monitor), size);
    }
    return CreateX11ScreenCapturer();
}

} // namespace tandrel::share
