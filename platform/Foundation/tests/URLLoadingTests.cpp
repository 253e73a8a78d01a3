/*
 * Loads data from URLs and checks the bytes or the error code that comes back. A local HTTP server
 * plays the remote side, with its routes set up before it starts, so no outside network is needed.
 * The tests go from answers and redirects to size and time limits, and then to file URLs,
 * unsupported schemes and a refused connection.
 */
#include "LocalHTTPServer.h"
#include "TempDir.h"

#include <Foundation/NSURLLoading.h>

#include <gtest/gtest.h>

#include <fstream>

namespace {

// Turns a missing result into a visible marker, so a failed load shows up as a text mismatch and
// the optional is not read while empty.
std::string text(const std::optional<NSData>& data) {
    return data ? std::string(data->begin(), data->end()) : std::string("<none>");
}

TEST(URLLoading, HTTPAnswersRedirectsAndFailures) {
    LocalHTTPServer server;
    ASSERT_GT(server.port(), 0);
    server.route("/table.csv", {200, "name,age\nann,7\n", "", false});
    server.route("/moved", {302, "", "/table.csv", false});
    // The first request is plain HTTP and only the redirect target is ftp, so the scheme has to be
    // checked again after each redirect.
    server.route("/elsewhere", {302, "", "ftp://127.0.0.1/x", false});
    server.route("/loop", {302, "", "/loop", false});
    server.route("/broken", {500, "server error page", "", false});
    server.start();

    NSErrorPtr error;
    EXPECT_EQ(text(NSDataContentsOfURL(NSURL::URLWithString(server.url("/table.csv")), &error)), "name,age\nann,7\n");
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(text(NSDataContentsOfURL(NSURL::URLWithString(server.url("/moved")), &error)), "name,age\nann,7\n");

    struct Failure {
        const char* path;
        long code;
    };
    // No route exists for /missing, so the server's answer for unknown paths is what maps to a
    // missing file. The /loop route points to itself and ends only through the redirect limit.
    for (const Failure& f :
         {Failure{"/missing", NSURLErrorFileDoesNotExist}, Failure{"/broken", NSURLErrorResourceUnavailable},
          Failure{"/elsewhere", NSURLErrorUnsupportedURL}, Failure{"/loop", NSURLErrorHTTPTooManyRedirects}}) {
        SCOPED_TRACE(f.path);
        // Cleared on each pass, so that an error left by the previous path cannot satisfy the
        // checks.
        error = nullptr;
        EXPECT_FALSE(NSDataContentsOfURL(NSURL::URLWithString(server.url(f.path)), &error));
        ASSERT_NE(error, nullptr);
        EXPECT_EQ(error->domain, NSURLErrorDomain);
        EXPECT_EQ(error->code, f.code);
    }
}

TEST(URLLoading, SizeAndTimeLimitsStopTheTransfer) {
    LocalHTTPServer server;
    server.route("/big", {200, std::string(300000, 'x'), "", false});
    server.route("/hang", {200, "", "", true});
    server.start();

    NSURLLoadLimits limits;
    limits.maximumBytes = 100000;
    NSErrorPtr error;
    EXPECT_FALSE(NSDataContentsOfURL(NSURL::URLWithString(server.url("/big")), &error, limits));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, NSURLErrorDataLengthExceedsMaximum);
    // The limit is inclusive: a body of exactly 300000 bytes passes with a maximum of 300000.
    limits.maximumBytes = 300000;
    EXPECT_EQ(NSDataContentsOfURL(NSURL::URLWithString(server.url("/big")), &error, limits)->size(), 300000u);

    limits.timeoutInterval = 0.3;
    EXPECT_FALSE(NSDataContentsOfURL(NSURL::URLWithString(server.url("/hang")), &error, limits));
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, NSURLErrorTimedOut);
    server.stop();
}

TEST(URLLoading, FilesAndOtherSchemes) {
    TempDir dir;
    const std::string path = dir / "a.txt";
    // The temporary stream is closed at the end of this statement, so the text is on disk before
    // the load reads it.
    std::ofstream(path) << "hello";
    NSErrorPtr error;
    EXPECT_EQ(text(NSDataContentsOfURL(NSURL::fileURLWithPath(path), &error)), "hello");
    NSURLLoadLimits small;
    // One byte less than the five in the file: the size limit holds for file URLs as well as for
    // HTTP.
    small.maximumBytes = 4;
    EXPECT_FALSE(NSDataContentsOfURL(NSURL::fileURLWithPath(path), &error, small));
    EXPECT_EQ(error->code, NSURLErrorDataLengthExceedsMaximum);
    EXPECT_FALSE(NSDataContentsOfURL(NSURL::fileURLWithPath(dir / "none"), &error));
    EXPECT_EQ(error->code, NSURLErrorFileDoesNotExist);
    EXPECT_FALSE(NSDataContentsOfURL(NSURL::URLWithString("ftp://127.0.0.1/x"), &error));
    EXPECT_EQ(error->code, NSURLErrorUnsupportedURL);
    // A default-constructed URL is reported as a bad URL, distinct from a well-formed one whose
    // scheme is not supported.
    EXPECT_FALSE(NSDataContentsOfURL(NSURL(), &error));
    EXPECT_EQ(error->code, NSURLErrorBadURL);
    // Nothing listens on the port the closed server had.
    int port = 0;
    {
        // The port is known without calling start(), and the inner block destroys the server
        // before the request below is made.
        LocalHTTPServer closed;
        port = closed.port();
    }
    EXPECT_FALSE(NSDataContentsOfURL(NSURL::URLWithString("http://127.0.0.1:" + std::to_string(port) + "/"), &error));
    EXPECT_EQ(error->code, NSURLErrorCannotConnectToHost);
}

}  // namespace
