#pragma once

#include "BackgroundRemoval.h"
#include "CameraCallbacks.h"

#include <QImage>
#include <QMutex>
#include <QSize>

#include <cstdint>
#include <memory>

class Bg_change;

// The background replacement of the streamed camera picture: the camera
// driver's processing callback. The choice is set on the GUI thread; the
// remover is built for it and run on the camera pipeline's thread when the
// first picture of the choice arrives, and rebuilt when the choice or the
// picture size changes. A remover that cannot be built or a picture it
// cannot process leaves the picture unchanged (logged once per choice).
class StreamBackground : public CameraFrameProcessor {
public:
    StreamBackground();
    ~StreamBackground() override;

    // GUI thread. `mode` is the engine's (0 none, 2 picture, 3 blur);
    // `picture` is the prepared background for mode 2 (cut to the picture
    // size when that differs). Mode 0 drops the remover.
    void setChoice(int mode, const QImage &picture);
    // Drops the remover once the camera has stopped (GUI thread).
    void drop();
    int mode() const;

    void process(uint8_t *pixels, int width, int height) noexcept override;

private:
    void build(int mode, const QImage &picture, int width, int height);

    mutable QMutex lock;
    // Under `lock`: the choice, its number, and the remover while no picture
    // is being processed.
    int choiceMode = 0;
    QImage choicePicture;
    BackgroundRemoval::ModelSettings choiceSettings;
    quint64 choiceNumber = 0;
    std::unique_ptr<Bg_change> idleRemover;
    // The camera thread's own: what the remover was built for.
    quint64 builtNumber = 0;
    QSize builtSize;
    bool failureLogged = false;
};
