// local-service: starts the conference service (TLS), the realtime database,
// the proxy and the SIP conference bridge doubles on 127.0.0.1 with one demo
// account, writes the program's configuration pointing at them, and runs
// until SIGINT or SIGTERM.
#include "ConferenceBridge.h"
#include "ConferenceService.h"
#include "LocalConfig.h"
#include "ProgramSupport.h"
#include "RealtimeDb.h"
#include "TestCertificates.h"
#include "TestProxy.h"

#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

using namespace kc::testing;
namespace fs = std::filesystem;

namespace {

// The REST base path of the shipped configuration.
constexpr char kBasePath[] = "/webconference/v3";
constexpr char kCurrentVersion[] = "10.0.127";

int usage()
{
    std::cerr << "usage: local-service --state-dir DIR [--config-out FILE] [--default-config FILE] [--ca-out FILE]\n"
                 "                     [--email E] [--password P] [--ready-file FILE]\n";
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    blockTerminationSignals();
    const auto options = parseOptions(
        argc, argv, {"--state-dir", "--config-out", "--default-config", "--ca-out", "--email", "--password", "--ready-file"}, {});
    if (!options || !options->count("--state-dir"))
        return usage();
    const auto value = [&](const char* name) {
        const auto it = options->find(name);
        return it == options->end() ? std::string() : it->second;
    };
    const std::string stateDir = value("--state-dir");
    const std::string certificateDir = stateDir + "/certificates";
    std::error_code error;
    fs::create_directories(stateDir + "/uploads", error);

    // The realtime database generates the run's CA and server certificate into
    // certificateDir; the conference service serves the same certificate, so the
    // program needs to trust one CA only.
    RealtimeDbOptions realtimeOptions;
    realtimeOptions.tlsDir = certificateDir;
    RealtimeDb realtimeDb(realtimeOptions);
    const std::string channelToken = randomText(32);
    realtimeDb.setFirebaseTokens({channelToken});
    if (realtimeDb.start() <= 0) {
        std::cerr << "local-service: the realtime database did not start\n";
        return 1;
    }

    TestProxy proxy;
    if (proxy.start() <= 0) {
        std::cerr << "local-service: the proxy did not start\n";
        return 1;
    }

    ConferenceService::Options serviceOptions;
    serviceOptions.certFile = certificateDir + "/server.pem";
    serviceOptions.keyFile = certificateDir + "/server-key.pem";
    serviceOptions.basePath = kBasePath;
    serviceOptions.stateDir = stateDir + "/uploads";
    serviceOptions.primaryChannelJWToken = channelToken;
    serviceOptions.secondaryChannelJWToken = channelToken;
    MeetingServerEntry server;
    server.baseUrl = realtimeDb.baseUrl();
    // Every channel the program opens presents one of these tokens.
    server.securityToken1 = channelToken;
    server.securityToken2 = channelToken;
    server.jwToken = channelToken;
    server.apiKey = randomText(24);
    serviceOptions.meetingServers.push_back(server);
    // Computer audio: the bridge answers the program's SIP call (echoing what
    // it hears) and the service lists the call as the user's conference leg
    // while it lasts, as the real bridge does. The header key is the run's own.
    const std::string voipSecretKey = randomText(16);
    struct Leg {
        std::mutex lock;
        ConferenceService* service = nullptr;
        std::string sessionId;
        int id = 0;

        // The leg leaves as an incremental change (the program may have hung
        // it up already), so the program's next details see it go. Lock held.
        void drop()
        {
            const int leaving = id;
            id = 0;
            if (!service || !leaving)
                return;
            service->updateMeeting(sessionId, [leaving](MeetingData& m) {
                for (auto& p : m.phoneParticipants)
                    if (p.id == leaving && !p.removed) {
                        p.removed = true;
                        p.changed = 0;
                    }
            }, false);
        }
    };
    auto leg = std::make_shared<Leg>();
    ConferenceBridge::Options bridgeOptions;
    bridgeOptions.secretKey = voipSecretKey;
    bridgeOptions.echo = true;
    bridgeOptions.tlsDir = certificateDir;
    ConferenceBridge bridge(
        bridgeOptions,
        [leg](const ConferenceBridge::Invite& invite) {
            std::lock_guard<std::mutex> guard(leg->lock);
            if (!leg->service)
                return;
            leg->drop();
            leg->sessionId = invite.sid;
            // The call carries the attendee pin the service handed out; the
            // leg and the user are one person by it.
            int pin = 0;
            try {
                pin = std::stoi(invite.apin);
            } catch (const std::exception&) {
            }
            leg->id = leg->service->addComputerAudioLeg(invite.sid, pin);
        },
        [leg] {
            std::lock_guard<std::mutex> guard(leg->lock);
            leg->drop();
        });
    if (bridge.start() <= 0) {
        std::cerr << "local-service: the SIP conference bridge did not start\n";
        return 1;
    }
    serviceOptions.voipConfiguration["IsVOIPEnabled"] = true;
    serviceOptions.voipConfiguration["VOIPServerTandrel"] = "127.0.0.1:" + std::to_string(bridge.port());
    serviceOptions.voipConfiguration["VOIPPassword"] = randomText(12);
    serviceOptions.voipConfiguration["VOIPSecretKey"] = voipSecretKey;
    ConferenceService service(serviceOptions);

    AccountData account;
    account.email = value("--email").empty() ? "demo@kelmora.example" : value("--email");
    account.password = value("--password").empty() ? randomText(12) : value("--password");
    service.addAccount(account);
    if (!service.start()) {
        std::cerr << "local-service: the conference service did not start\n";
        return 1;
    }
    {
        std::lock_guard<std::mutex> guard(leg->lock);
        leg->service = &service;
    }
    const std::string origin = service.origin();
    service.serveFile("/versioninfo.xml", versionInfoXml(kCurrentVersion, origin + "/KelmoraConference.pkg"),
                      "application/xml");
    service.serveFile("/sso/app/ssoLogin.aspx",
                      "<html><body>Single sign-on is not set up for the local service.</body></html>",
                      "text/html");

    if (!value("--ca-out").empty()) {
        fs::create_directories(fs::path(value("--ca-out")).parent_path(), error);
        fs::copy_file(certificateDir + "/ca.pem", value("--ca-out"), fs::copy_options::overwrite_existing, error);
        if (error) {
            std::cerr << "local-service: cannot write " << value("--ca-out") << "\n";
            return 1;
        }
    }
    if (!value("--config-out").empty()) {
        const std::string shippedPath = value("--default-config").empty() ? std::string(KC_SHARE_DIR "/KelmoraConferenceConfig.xml")
                                                                          : value("--default-config");
        std::string shipped;
        const auto config = readFile(shippedPath, shipped)
            ? localConfigXml(shipped, {{"WebConferenceURL", service.baseUrl()},
                                       {"WebConferenceViewerURL", origin + "/"},
                                       {"XMLURL", origin + "/versioninfo.xml"},
                                       {"SSOLoginURL", origin + "/sso/app/ssoLogin.aspx"},
                                       // The network check connects here instead of a public resolver.
                                       {"AddressCheckHost", "127.0.0.1"},
                                       {"AddressCheckPort", std::to_string(service.port())}})
            : std::nullopt;
        if (!config) {
            std::cerr << "local-service: cannot read the default configuration " << shippedPath << "\n";
            return 1;
        }
        if (!writeFileAtomically(value("--config-out"), *config)) {
            std::cerr << "local-service: cannot write " << value("--config-out") << "\n";
            return 1;
        }
    }

    std::cout << "conference service: " << service.baseUrl() << "\n"
              << "realtime database:  " << realtimeDb.baseUrl() << "\n"
              << "proxy:              " << proxy.url() << "\n"
              << "SIP bridge:         127.0.0.1:" << bridge.port() << " (TLS)\n"
              << "demo account:       " << account.email << " / " << account.password << std::endl;
    if (!value("--ready-file").empty())
        writeFileAtomically(value("--ready-file"), service.baseUrl() + "\n");

    waitForTermination();
    {
        std::lock_guard<std::mutex> guard(leg->lock);
        leg->service = nullptr;
    }
    service.stop();
    proxy.stop();
    realtimeDb.stop();
    return 0;
}
