#pragma once

#include "tandrel/ScreenViewer.h"

#include <QFutureWatcher>
#include <QLibrary>
#include <QObject>

#include <atomic>
#include <memory>

// The main program's binding to the screen-viewer exports of libtandrel: one
// per viewer driver, with its own QLibrary and the engine handle it keeps.
// Unresolved entries (no engine file, or an engine without the name) are
// never called: the methods then do nothing and the handle stays 0.
// Starters follow ScreenShare's pattern (GUI thread; finished() reaches the
// receiver's "OnComplete_" + entry slot). The handle is written by the init
// task and read by the later calls; the driver orders them (an un-init or a
// re-subscription starts only after the init completed).
class ScreenViewer : public QObject {
    Q_OBJECT

public:
    explicit ScreenViewer(QObject *parent = nullptr);
    ~ScreenViewer() override;

    void Init();
    bool isLoaded() const { return library.isLoaded(); }
    int viewerHandle() const { return handle.load(); }

    void ScreenViewerLoggingStart(int severity, const char *file);
    void ScreenViewerInit(ViewerProxySetting proxy, ScreenViewerConfig config);
    void ScreenViewerUnInit();
    void ScreenViewerChangeProxySetting(const ViewerProxySetting *proxy);
    void ScreenViewerChangeAuthToken(const ViewerAuthToken *tokens);
    void ScreenViewerReSubscribe();

    // `keep` (the owner of the records' texts) is held by the task until it returns.
    QFutureWatcher<void> *startScreenViewerInit(QObject *receiver, const ViewerProxySetting &proxy,
                                                const ScreenViewerConfig &config, std::shared_ptr<void> keep = {});
    QFutureWatcher<void> *startScreenViewerUnInit(QObject *receiver);
    QFutureWatcher<void> *startScreenViewerReSubscribe(QObject *receiver);

private:
    QLibrary library;
    std::atomic<int> handle{0};
    decltype(&::ScreenViewerLoggingStart) fpScreenViewerLoggingStart = nullptr;
    decltype(&::ScreenViewerLoggingStop) fpScreenViewerLoggingStop = nullptr;
    decltype(&::ScreenViewerInit) fpScreenViewerInit = nullptr;
    decltype(&::ScreenViewerUnInit) fpScreenViewerUnInit = nullptr;
    decltype(&::ScreenViewerChangeProxySetting) fpScreenViewerChangeProxySetting = nullptr;
    decltype(&::ScreenViewerChangeAuthToken) fpScreenViewerChangeAuthToken = nullptr;
    decltype(&::ScreenViewerReSubscribe) fpScreenViewerReSubscribe = nullptr;
    decltype(&::ScreenViewerImageScaling) fpScreenViewerImageScaling = nullptr;
};
