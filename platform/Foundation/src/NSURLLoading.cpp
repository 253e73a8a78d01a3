/*
 * Loads the bytes of a file, http or https URL into memory under a size limit, with time and
 * redirect limits for the network. NSDataContentsOfURL checks the URL and passes it to readFile
 * for disk files or to fetch, which runs one blocking curl transfer whose body arrives through
 * append into a Sink. A failure comes back as an empty optional plus, if the caller passed an
 * error pointer, an NSError built by failure. Bytes gathered before a failure are dropped.
 */
#include <Foundation/NSURLLoading.h>

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string>

namespace {

NSErrorPtr failure(long code, const std::string& description, const NSURL& url) {
    return NSError::make(NSURLErrorDomain, code, description, url.absoluteString());
}

std::optional<NSData> readFile(const NSURL& url, NSErrorPtr* error, const NSURLLoadLimits& limits) {
    std::FILE* f = std::fopen(url.path().c_str(), "rb");
    if (!f) {
        if (error) *error = failure(NSURLErrorFileDoesNotExist, "The file could not be read.", url);
        return std::nullopt;
    }
    NSData data;
    uint8_t buffer[1 << 16];
    bool tooLong = false, failed = false;
    while (true) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, f);
        // Tested before the block is added, so data does not grow past the limit and a file of
        // exactly maximumBytes still loads.
        if (data.size() + n > limits.maximumBytes) {
            tooLong = true;
            break;
        }
        data.insert(data.end(), buffer, buffer + n);
        // A short block means end of file or a read error, and ferror tells them apart. A file of
        // exactly 65536 bytes needs a second read, which returns 0 and ends the loop.
        if (n < sizeof buffer) {
            failed = std::ferror(f) != 0;
            break;
        }
    }
    std::fclose(f);
    if (tooLong || failed) {
        if (error)
            *error = tooLong
                         ? failure(NSURLErrorDataLengthExceedsMaximum, "The resource exceeds the maximum size.", url)
                         : failure(NSURLErrorFileDoesNotExist, "The file could not be read.", url);
        return std::nullopt;
    }
    return data;
}

struct Sink {
    NSData* data;
    size_t limit;
    bool tooLong = false;
};

// curl calls this for each piece of the body and aborts with a write error if the return value
// differs from size * count. tooLong records that the size limit was the reason, which the write
// error alone does not tell.
size_t append(char* bytes, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    const size_t n = size * count;
    if (sink->data->size() + n > sink->limit) {
        sink->tooLong = true;
        return 0;  // stops the transfer
    }
    sink->data->insert(sink->data->end(), reinterpret_cast<uint8_t*>(bytes), reinterpret_cast<uint8_t*>(bytes) + n);
    return n;
}

long codeFor(CURLcode result) {
    switch (result) {
    case CURLE_UNSUPPORTED_PROTOCOL: return NSURLErrorUnsupportedURL;
    case CURLE_URL_MALFORMAT: return NSURLErrorBadURL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return NSURLErrorCannotFindHost;
    case CURLE_COULDNT_CONNECT: return NSURLErrorCannotConnectToHost;
    case CURLE_OPERATION_TIMEDOUT: return NSURLErrorTimedOut;
    case CURLE_TOO_MANY_REDIRECTS: return NSURLErrorHTTPTooManyRedirects;
    case CURLE_FILESIZE_EXCEEDED: return NSURLErrorDataLengthExceedsMaximum;
    case CURLE_SSL_CONNECT_ERROR: return NSURLErrorSecureConnectionFailed;
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE: return NSURLErrorServerCertificateUntrusted;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE: return NSURLErrorNetworkConnectionLost;
    case CURLE_HTTP_RETURNED_ERROR: return NSURLErrorResourceUnavailable;
    case CURLE_WEIRD_SERVER_REPLY: return NSURLErrorBadServerResponse;
    default: return NSURLErrorUnknown;
    }
}

std::optional<NSData> fetch(const NSURL& url, NSErrorPtr* error, const NSURLLoadLimits& limits) {
    // Global setup has to come before the first easy handle, and call_once keeps it to a single
    // run when several threads load at once.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    CURL* curl = curl_easy_init();
    if (!curl) {
        if (error) *error = failure(NSURLErrorUnknown, "The download could not start.", url);
        return std::nullopt;
    }
    NSData data;
    Sink sink{&data, limits.maximumBytes};
    char message[CURL_ERROR_SIZE] = {};
    const std::string address = url.absoluteString();
    // Rounds up to whole milliseconds and to at least 1, because curl takes 0 to mean no timeout,
    // or its own default for connecting: 0.0004 s gives 1, 1.5 s gives 1500.
    const auto ms = [](double seconds) { return long(std::ceil(std::max(seconds, 0.001) * 1000)); };
    curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirect targets are held to the same two protocols, so an http answer cannot lead the load
    // to another kind of address.
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, limits.maximumRedirects);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, ms(limits.timeoutInterval));
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, ms(std::min(limits.connectTimeout, limits.timeoutInterval)));
    // Lets curl refuse a body whose announced length is too large; append covers bodies of
    // unannounced length and counts bytes after decompression.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, curl_off_t(limits.maximumBytes));
    // Turns statuses of 400 and above into CURLE_HTTP_RETURNED_ERROR, so an error page is not
    // returned as data.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ACCEPT_ENCODING, "");
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, append);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    const CURLcode result = curl_easy_perform(curl);
    long status = 0;
    // The status has to be read before cleanup frees the handle.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(curl);
    if (result == CURLE_OK) return data;
    if (error) {
        // tooLong is tested first because a stop by append reaches here as a write error, which
        // codeFor would turn into the unknown code.
        if (sink.tooLong || result == CURLE_FILESIZE_EXCEEDED)
            *error = failure(NSURLErrorDataLengthExceedsMaximum, "The resource exceeds the maximum size.", url);
        else if (result == CURLE_HTTP_RETURNED_ERROR)
            *error =
                failure(status == 404 || status == 410 ? NSURLErrorFileDoesNotExist : NSURLErrorResourceUnavailable,
                        "The server answered with status " + std::to_string(status) + ".", url);
        else
            *error = failure(codeFor(result), message[0] ? message : curl_easy_strerror(result), url);
    }
    return std::nullopt;
}

}  // namespace

std::optional<NSData> NSDataContentsOfURL(const NSURL& url, NSErrorPtr* error, const NSURLLoadLimits& limits) {
    // Cleared up front so that a caller who reuses the variable does not see an earlier load's
    // error after a success.
    if (error) *error = nullptr;
    if (!url.isValid()) {
        if (error) *error = failure(NSURLErrorBadURL, "The URL is not valid.", url);
        return std::nullopt;
    }
    if (url.isFileURL()) return readFile(url, error, limits);
    std::string scheme = url.scheme();
    // URLWithString keeps the letters as typed, so "HTTPS" has to be lowered before the
    // comparison.
    for (char& c : scheme) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "http" && scheme != "https") {
        if (error) *error = failure(NSURLErrorUnsupportedURL, "Only file, http and https addresses are loaded.", url);
        return std::nullopt;
    }
    return fetch(url, error, limits);
}
