// conference-service: the REST double as a program of its own, on 127.0.0.1.
#include "ConferenceService.h"
#include "ProgramSupport.h"
#include "TestCertificates.h"

#include <filesystem>
#include <iostream>

using namespace kc::testing;

// Runs the conferencing double as a standalone process with one account, from command-line options
// to a clean stop. Options become the service settings, the account is added before the server
// starts, and the URL and credentials are printed once it listens. The process then blocks until
// it is told to terminate. It exits with 2 for bad usage and 1 when the port cannot be bound.
int main(int argc, char** argv)
{
    blockTerminationSignals();
    const auto options = parseOptions(
        argc, argv,
        {"--port", "--state-dir", "--base-path", "--email", "--password", "--ca-out", "--ready-file",
         "--realtime-url"},
        {"--plain"});
    if (!options) {
        std::cerr << "usage: conference-service [--port N] [--plain] [--state-dir DIR] [--base-path P]\n"
                     "       [--email E --password P] [--ca-out FILE] [--realtime-url URL] [--ready-file FILE]\n";
        return 2;
    }
    // The fallback applies only when the option is absent; one given with an empty value stays
    // empty.
    const auto value = [&](const char* name, std::string fallback = {}) {
        const auto it = options->find(name);
        return it == options->end() ? fallback : it->second;
    };

    ConferenceService::Options serviceOptions;
    serviceOptions.tls = !options->count("--plain");
    // Without --port this is 0, so the service picks a free port and baseUrl() must be read after
    // start().
    serviceOptions.port = std::stoi(value("--port", "0"));
    serviceOptions.basePath = value("--base-path");
    const std::string stateDir = value("--state-dir", std::filesystem::temp_directory_path() / "conference-service");
    std::filesystem::create_directories(stateDir);
    serviceOptions.stateDir = stateDir;
    if (serviceOptions.tls) {
        const TestCertificates certificates = TestCertificates::generate(stateDir + "/certificates");
        serviceOptions.certFile = certificates.certFile();
        serviceOptions.keyFile = certificates.keyFile();
        // Clients need this CA to verify the server. Overwriting lets a rerun reuse the same path;
        // with --plain the option has no effect.
        if (!value("--ca-out").empty())
            std::filesystem::copy_file(certificates.caFile(), value("--ca-out"),
                                       std::filesystem::copy_options::overwrite_existing);
    }
    if (!value("--realtime-url").empty()) {
        MeetingServerEntry server;
        server.baseUrl = value("--realtime-url");
        serviceOptions.meetingServers.push_back(server);
    }

    ConferenceService service(serviceOptions);
    AccountData account;
    account.email = value("--email", "demo@kelmora.example");
    account.password = value("--password", randomText(12));
    service.addAccount(account);
    if (!service.start()) {
        std::cerr << "conference-service: cannot listen on 127.0.0.1\n";
        return 1;
    }
    std::cout << "conference service: " << service.baseUrl() << "\n"
              << "account: " << account.email << " / " << account.password << std::endl;
    // Written only after start() has succeeded, so a script waiting for the file finds a URL that
    // already accepts connections.
    if (!value("--ready-file").empty())
        writeFileAtomically(value("--ready-file"), service.baseUrl() + "\n");
    waitForTermination();
    service.stop();
    return 0;
}
