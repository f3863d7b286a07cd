// Crash-log upload and file download.

#include "rest/RequestExport.h"
#include "rest/RestLog.h"
#include "tandrel/RestRequests.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <new>
#include <vector>

namespace tandrel::rest {

using namespace tandrel::base;

namespace {

// The ZIP end-of-central-directory record of an archive with no entries.
const unsigned char kEmptyZip[22] = {0x50, 0x4B, 0x05, 0x06};

// "scheme://authority" in lower case; empty when the URL has no scheme.
std::string originOf(const std::string& url)
{
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos)
        return {};
    // The search starts after "://", otherwise it would stop at the separator's own slashes. With
    // nothing after the authority, end is npos and substr takes the rest of the string.
    const size_t end = url.find_first_of("/?#", scheme + 3);
    std::string origin = url.substr(0, end);
    // The parameter is unsigned char because tolower has undefined behaviour for negative values
    // other than EOF, which a plain char may hold.
    std::transform(origin.begin(), origin.end(), origin.begin(),
                   [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
    return origin;
}

// Reports a failure that happened before anything was sent. Both code fields are zeroed so that
// values from an earlier request in the same response cannot be taken for this one's. The pointer
// passed in is returned, so callers can return the result directly.
ServerResponse* failLocally(ServerResponse* response, uint32_t status, const char* description)
{
    response->ResponseStatus = status;
    response->StatusCode = 0;
    response->HttpResponseCode = 0;
    response->Description = description;
    return response;
}

} // namespace

// Reads the whole archive into memory, encodes it as base64 and posts it inside a JSON body.
// Failures on the file or the allocation end here through failLocally, without a request;
// otherwise the result is that of Perform.
ServerResponse* Conference::UploadCrashLog(const std::string& zipPath, const std::string& description)
{
    RLOG(LOG_INFO, " %d:%s", __LINE__, __func__);
    ServerResponse* local = &m_parsers[kGeneral].GetConferenceInfo()->Response;
    std::vector<unsigned char> bytes;
    if (FILE* file = fopen(zipPath.c_str(), "rb")) {
        // Starting from -1 lets one test below catch both a failed fseek, which leaves the value
        // alone, and a failed ftell, which returns -1.
        long size = -1;
        if (fseek(file, 0, SEEK_END) == 0)
            size = ftell(file);
        // The size was found by seeking to the end, so the position must go back before fread.
        rewind(file);
        // The upper bound matches the uint32_t length that base64_encode is given below; a larger
        // size would be cut by that cast.
        if (size < 0 || size > 0xFFFFFFFFL) {
            fclose(file);
            RLOG(LOG_ERROR, "Error while opening the Zip file.");
            return failLocally(local, 404, "Unable to access file");
        }
        RLOG(LOG_INFO, "Zip file Size: %.0lf Bytes", static_cast<double>(size));
        try {
            bytes.resize(static_cast<size_t>(size));
        } catch (const std::bad_alloc&) {
            // A FILE pointer is not closed by stack unwinding, so each early return in this branch
            // closes it first.
            fclose(file);
            RLOG(LOG_ERROR, "Memory allocation failed");
            return failLocally(local, 500, "Memory allocation failed");
        }
        // An empty vector may have a null data pointer, so fread is skipped for a file of zero
        // bytes; read and size are then both 0 and the upload goes on.
        const size_t read = bytes.empty() ? 0 : fread(bytes.data(), 1, bytes.size(), file);
        fclose(file);
        if (read != bytes.size()) {
            RLOG(LOG_ERROR, "Error while opening the Zip file.");
            return failLocally(local, 404, "Unable to access file");
        }
    } else {
        RLOG(LOG_ERROR, "Error while opening the Zip file.");
        // Only a missing file gets the empty archive: an existing file that
        // cannot be read is not ours to write into.
        const int fd = open(zipPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        // The array has 22 bytes, of which the unnamed ones are zero. A failed write returns -1,
        // which becomes a huge unsigned value in the comparison and so counts as not written, as
        // does a short write.
        const bool written = fd >= 0 && write(fd, kEmptyZip, sizeof kEmptyZip) == sizeof kEmptyZip;
        if (fd >= 0)
            close(fd);
        if (!written) {
            RLOG(LOG_ERROR, "Error while opening the Zip file.");
            return failLocally(local, 404, "Unable to access file");
        }
    }
    const std::string data = base64_encode(bytes.data(), static_cast<uint32_t>(bytes.size()));
    RLOG(LOG_INFO, "BASE64 Size of Zip file: %.0lf Bytes", static_cast<double>(data.size()));

    Request request;
    request.name = __func__;
    request.post = true;
    request.path = "/api/crashlog/upload";
    request.body = RestJsonParser::BuildCrashLogJson(data, credentials().userName, description);
    request.logEntry = false;
    return Perform(request);
}

// Returns the HTTP status when the file is in place, the server's status when it refused, and 0
// when the temporary file, the transfer or the rename failed.
int Conference::FileDownload(const std::string& url, const std::string& localPath)
{
    // The account's credentials go to the service's own origin only, never
    // to another host that a URL names.
    std::string serviceOrigin;
    {
        // The lock covers only the copy of the URL, so it is not held during the transfer.
        std::lock_guard<std::mutex> guard(m_settingsMutex);
        serviceOrigin = originOf(m_config.serverURL);
    }
    const std::string origin = originOf(url);
    // The test for an empty origin matters: two URLs without a scheme would both give an empty
    // string and compare equal.
    const Credentials auth = !origin.empty() && origin == serviceOrigin ? credentials() : Credentials();
    m_rest.Curl_Set_Options(auth.userName, auth.password, auth.token, false, 0);

    // Written beside the target and renamed over it only when complete, so a
    // failed or cut-short download never leaves a truncated file in its place.
    std::string partial = localPath + ".partXXXXXX";
    // mkstemp replaces the six X characters inside partial, so the string holds the real name
    // afterwards. Being in the target's directory keeps the later rename within one file system.
    const int fd = mkstemp(partial.data());
    if (fd < 0) {
        RLOG(LOG_ERROR, "Error while opening the file - %s", localPath.c_str());
        return 0;
    }
    close(fd);
    uint32_t status = m_rest.Curl_File_Download_From_Server(url, partial);
    const bool complete = m_rest.LastResult() == CURLE_OK;
    // A 2xx status is not enough, since it arrives before the body and the connection can still
    // break after it.
    if (status >= 200 && status < 300 && complete) {
        if (rename(partial.c_str(), localPath.c_str()) == 0)
            return static_cast<int>(status);
        RLOG(LOG_ERROR, "Error while opening the file - %s", localPath.c_str());
        status = 0;
    } else if (status >= 200 && status < 300) {
        // Without its query: a download link may carry a token there.
        RLOG(LOG_ERROR, "Download of %s ended early", url.substr(0, url.find_first_of("?#")).c_str());
        status = 0;
    }
    // Reached on each path except a successful rename. A 404, for example, is returned unchanged
    // after the temporary file is removed.
    unlink(partial.c_str());
    return static_cast<int>(status);
}

} // namespace tandrel::rest

using namespace tandrel::rest;

TANDREL_EXPORT ServerResponse* UploadCrashLog(RestHandle handle, std::string zipPath, std::string description,
                                              CallbackInfo_s callback)
{
    return RequestExport<ServerResponse>(__func__, handle, StateClass::A, callback,
                                         [=](Conference& c) { return c.UploadCrashLog(zipPath, description); });
}

TANDREL_EXPORT int FileDownload(RestHandle handle, std::string url, std::string localPath, CallbackInfo_s callback)
{
    return RestFrame<int>(__func__, handle, StateClass::A, 0, [&](RestHandleInfo& info, Conference& conference) {
        Conference* c = &conference;
        // The inner lambda copies both strings and a plain pointer to the conference, so it holds
        // no reference into this stack frame, though the outer one does.
        return info.rest->RunStatus([c, url, localPath] { return c->FileDownload(url, localPath); }, callback);
    });
}

// No trace and no lock: it must act while a blocking FileDownload holds them.
TANDREL_EXPORT bool FileDownloadAbort(RestHandle handle)
{
    if (!registry::lockFor(handle)) {
        LogInvalidHandle(__func__, handle);
        return false;
    }
    // The shared pointer keeps the record alive for the rest of the call, even if the registry
    // drops it meanwhile.
    std::shared_ptr<RestHandleInfo> info = registry::find(handle);
    if (!info) {
        LogInvalidHandle(__func__, handle);
        return false;
    }
    // The released flag is read only after this shared hold is taken, and the hold lasts until
    // return, so it also covers the abort request below.
    std::shared_lock<std::shared_mutex> use(info->use);
    if (info->released) {
        LogInvalidHandle(__func__, handle);
        return false;
    }
    if (!StateAccepted(StateClass::A, info->state)) {
        LogInvalidState(__func__, info->state);
        return false;
    }
    // The handle is the Conference pointer itself, so the cast must come after the checks above.
    // Returning true means the abort was requested, not that the transfer has stopped.
    static_cast<Conference*>(handle)->RequestFileDownloadAbort();
    return true;
}
