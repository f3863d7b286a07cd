/*
 * Replaces the background of camera pictures in place, with the choice handed from the setting
 * thread to the picture thread under one lock. Each choice gets a new number; process compares it
 * and the picture size with what the remover was built for, and rebuilds on a difference. While a
 * picture is processed the remover belongs to that call alone, and it goes back to the shared slot
 * only if the number is still the same, so a new choice need not wait for a picture to finish.
 */
#include "StreamBackground.h"

#include "Bg_change.h"
#include "MeetingInterface.h"

#include <QMutexLocker>

#include <cstring>
#include <exception>
#include <utility>

#define STREAM_BACKGROUND_LOG(severity, ...) \
    MeetingInterface::LogMessage(severity, "streambackground", __func__, __LINE__, __VA_ARGS__)

StreamBackground::StreamBackground() = default;
StreamBackground::~StreamBackground() = default;

void StreamBackground::setChoice(int mode, const QImage &picture)
{
    // Read here: the configuration file belongs to the GUI thread.
    BackgroundRemoval::ModelSettings settings;
    if (mode != 0)
        settings = BackgroundRemoval::modelSettings();
    std::unique_ptr<Bg_change> old;
    {
        QMutexLocker locker(&lock);
        choiceMode = mode;
        choicePicture = picture;
        choiceSettings = std::move(settings);
        ++choiceNumber;
        old = std::move(idleRemover);
    }
}

void StreamBackground::drop()
{
    // Declared before the locker and so destroyed after it: the remover is freed with the lock
    // already released.
    std::unique_ptr<Bg_change> old;
    QMutexLocker locker(&lock);
    old = std::move(idleRemover);
    // The new number keeps a picture in progress from putting its remover back, and makes the next
    // picture build one even if the choice itself is unchanged.
    ++choiceNumber;
}

int StreamBackground::mode() const
{
    QMutexLocker locker(&lock);
    return choiceMode;
}

void StreamBackground::process(uint8_t *pixels, int width, int height) noexcept
{
    if (!pixels || width <= 0 || height <= 0)
        return;
    std::unique_ptr<Bg_change> remover;
    int mode = 0;
    quint64 number = 0;
    QImage picture;
    BackgroundRemoval::ModelSettings settings;
    {
        QMutexLocker locker(&lock);
        mode = choiceMode;
        number = choiceNumber;
        remover = std::move(idleRemover);
        if (number != builtNumber || builtSize != QSize(width, height)) {
            picture = choicePicture;
            settings = choiceSettings;
        }
    }
    if (mode == 0)
        return;
    try {
        if (number != builtNumber || builtSize != QSize(width, height)) {
            remover.reset();
            // Recorded before the build, so a build that fails or throws is not tried again for
            // each following picture; a new number or size starts another.
            builtNumber = number;
            builtSize = QSize(width, height);
            failureLogged = false;
            cv::Mat background;
            if (mode == 2)
                background = BackgroundRemoval::bgrPicture(
                    picture.size() == builtSize ? picture : BackgroundRemoval::coveringCut(picture, width, height));
            if (mode == 2 && background.empty())
                STREAM_BACKGROUND_LOG(WARNING, "Background picture missing - pictures are sent unchanged");
            else
                remover = BackgroundRemoval::create(mode == 3 ? QStringLiteral("Blur") : QStringLiteral("Image"),
                                                    background, width, height, settings);
            failureLogged = !remover;
        }
        if (remover) {
            // Four bytes per pixel, widened before multiplying so that the product is not computed
            // in int: 640 x 480 gives 1,228,800 bytes.
            const size_t bytes = size_t(width) * size_t(height) * 4;
            const unsigned char *replaced = remover->change(pixels, bytes);
            if (replaced && replaced != pixels)
                std::memcpy(pixels, replaced, bytes);
            else if (!replaced && !failureLogged) {
                failureLogged = true;
                STREAM_BACKGROUND_LOG(WARNING, "Background replacement failed - picture sent unchanged");
            }
        }
    } catch (const std::exception &error) {
        if (!failureLogged) {
            failureLogged = true;
            STREAM_BACKGROUND_LOG(WARNING, "Background replacement failed - %s", error.what());
        }
    } catch (...) {
        if (!failureLogged) {
            failureLogged = true;
            STREAM_BACKGROUND_LOG(WARNING, "Background replacement failed");
        }
    }
    QMutexLocker locker(&lock);
    // A choice made meanwhile builds its own remover; this one goes with
    // `remover` once the lock is left.
    if (choiceNumber == number && !idleRemover)
        idleRemover = std::move(remover);
}
