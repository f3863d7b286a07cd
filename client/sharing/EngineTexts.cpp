/*
 * Fills the engine's share, camera and runtime records from the configuration file, the sharing
 * profile and the stored proxy. The transport numbers pass through the range table, where a
 * failing key takes a default and is noted in invalidKeys; the encoder keys skip the table and
 * fall back to the profile. The string fields set here point into an EngineTexts object, which
 * therefore has to outlive the use of the record.
 */
#include "EngineTexts.h"

#include "ConfigFileParser.h"
#include "EngineConfigRanges.h"
#include "Folders.h"
#include "NetworkInterface.h"

#include <QFileInfo>

QString engineConfigText(const QString &key)
{
    return ConfigFileParser::getInstance()->getConfigElementsValue(QString::fromLatin1(kEngineConfigGroup), key);
}

int engineConfigNumber(const QString &key) { return engineConfigText(key).trimmed().toInt(nullptr, 10); }

QString programCaBundle()
{
    const QString bundle = Folders::resourceFolder() + QStringLiteral("/cacert.pem");
    return QFileInfo::exists(bundle) ? bundle : QString();
}

void fillEngineProxy(EngineTexts &texts, uint8_t &required, int32_t &count, const char **&addresses,
                     const char *&userName, const char *&password)
{
    const ProxyConfiguration proxy = NetworkInterface::getInstance()->getProxyConfiguration();
    required = proxy.enabled ? 1 : 0;
    // One address is listed even with the proxy disabled; the required flag alone tells the two
    // cases apart.
    count = 1;
    addresses = texts.listOf({proxy.proxyURL});
    userName = texts.text(proxy.userName);
    password = texts.text(proxy.password);
}

void fillEngineEncoder(ScreenShareConfig &c, const QString &keyPrefix, const ScreenShareConfiguration &profile)
{
    const QString frameRate = engineConfigText(keyPrefix + QLatin1String("Framerate"));
    // Only an empty key falls back to the profile; text that is no number converts to 0 and ends
    // as -1 below.
    c.frameRate = frameRate.isEmpty() ? profile.Framerate : frameRate.toInt();
    if (c.frameRate < 1)
        c.frameRate = -1;
    const QString bitRate = engineConfigText(keyPrefix + QLatin1String("Bitrate"));
    // The profile counts in bits per second: 1500000 becomes 1500, while 500 falls below 1 and
    // becomes -1.
    c.bitRate = bitRate.isEmpty() ? profile.BitrateBPS / 1000 : bitRate.toInt();
    if (c.bitRate < 1)
        c.bitRate = -1;
    c.bitRateMode = profile.BitrateMode == 1 ? 2 : 1;
    auto codecNumber = [](const QString &name) { return name == "VP9" ? 2 : name == "VP8" ? 1 : 0; };
    // 0 means no match, and the comparison is case sensitive: a key of vp9 in lower case is passed
    // over for the profile's codec.
    int codec = codecNumber(engineConfigText(keyPrefix + QLatin1String("Codec")));
    if (!codec)
        codec = codecNumber(QString::fromStdString(profile.Codec));
    c.videoCodec = codec ? codec : 1;
}

void fillEngineTransport(ScreenShareConfig &c, EngineTexts &texts, int payloadSize, const QString &webmFile,
                         QString &invalidKeys)
{
    const auto number = [](const char *key) { return engineConfigNumber(QString::fromLatin1(key)); };
    const auto checkedOr = [&invalidKeys](const char *key, int value, int fallback) {
        return checkedEngineConfigValue(QString::fromLatin1(key), value, fallback, invalidKeys);
    };
    // An empty key reads as 0. That fails the range 1 to 60 of CursorCaptureRate, which then
    // becomes 20 and is added to invalidKeys, but passes the range 0 to 10 of JitterTime.
    const auto checked = [&](const char *key, int fallback) { return checkedOr(key, number(key), fallback); };

    c.mouseCaptureRate = checked("CursorCaptureRate", 20);
    c.keyFrameIntervalLong = checked("KeyFrameIntervalLong", 30);
    c.keyFrameIntervalShort = checked("KeyFrameIntervalShort", 5);
    c.keyFrameWindowDuration = checked("KeyFrameWindowDuration", 10);
    c.streamMode = checked("StreamMode", 1) == 1;
    c.audioCodec = 1;
    c.includeAudio = 0;
    c.enableWebmDump = checked("EnableWebMDump", 0) == 1;
    c.webmFileName = texts.text(webmFile);
    const int pipeline = number("EnablePipeline");
    c.enableHttpPipeline = checkedOr("EnablePipeline", pipeline, 0) == 1;
    const int pipelineLength = number("PipelineLength");
    c.httpPipelineLength = checkedOr("PipelineLength", pipelineLength, 5);
    if (pipeline != 0) {
        // With the pipeline on, its length replaces both configured handle counts, still checked
        // against their own ranges: a length of 8 gives 8 and 8, a length of 0 gives 10 and 5.
        c.clusterCurlHandles = checkedOr("ClusterCurlHandles", pipelineLength, 10);
        c.mouseCurlHandles = checkedOr("MouseCurlHandles", pipelineLength, 5);
    } else {
        c.clusterCurlHandles = checked("ClusterCurlHandles", 10);
        c.mouseCurlHandles = checked("MouseCurlHandles", 5);
    }
    c.rootCertificateDirectory = texts.text(programCaBundle());
    c.jsonPayloadSize = checkedOr("JsonPayLoadSize", payloadSize, 16000);
    c.jitterBufferTime = checked("JitterTime", 0);
    c.packetQueueSize = checked("PacketQueueSizeSec", 5);
    fillEngineProxy(texts, c.proxyRequired, c.proxyCount, c.proxyAddresses, c.proxyUserName, c.proxyPassword);
}

EngineTextsPointer startRuntimeConfig(ScreenShareRuntimeConfig &r, int flags)
{
    // Emptying the record first drops pointers left from an earlier change, whose texts may
    // already be gone.
    r = ScreenShareRuntimeConfig{};
    auto owner = std::make_shared<EngineTexts>();
    EngineTexts &texts = *owner;
    if (flags & kRuntimeKeyFrame) {
        r.flags |= kRuntimeKeyFrame;
        r.keyFrameRequest = 1;
        r.dumpControl = 0;
        r.dumpEnable = 0;
        r.dumpFileName = nullptr;
    }
    if (flags & kRuntimeProxy) {
        r.flags |= kRuntimeProxy;
        fillEngineProxy(texts, r.proxyRequired, r.proxyCount, r.proxyAddresses, r.proxyUserName, r.proxyPassword);
    }
    // The proxy pointers in r lead into this object, so it has to be held until the engine call
    // has returned.
    return owner;
}
