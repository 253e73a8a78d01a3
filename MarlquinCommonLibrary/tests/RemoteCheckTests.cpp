/*
 * Fetches small JSON documents from a server on the local machine and checks which value or error
 * comes back. The fetch() helper turns the asynchronous call into a blocking one, so each test
 * reads as a request followed by checks on its Answer. The cases cover plain and scrambled
 * documents, wrong keys, unsuitable content, too much data, a missing page and addresses that are
 * not HTTP.
 */
#include "KernelStrings.h"
#include "MQRemoteCheck.h"

#include "../../platform/Foundation/tests/LocalHTTPServer.h"

#include <Foundation/NSJSONSerialization.h>
#include <Foundation/NSURLLoading.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>

namespace {

struct Answer {
    std::optional<Plist> result;
    NSErrorPtr error;
};

// The asynchronous call, waited for with a bound.
Answer fetch(const std::string& url, std::optional<std::string> key) {
    // A promise can be moved but not copied, so the callback holds it through a shared pointer.
    // That also keeps it alive for as long as the callback exists.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    MQRemoteCheck::getJSONFrom(NSURL::URLWithString(url), key, [promise](std::optional<Plist> r, NSErrorPtr e) {
        promise->set_value(Answer{std::move(r), std::move(e)});
    });
    // The calling thread blocks here and runs no main loop, so the answer has to arrive from
    // another thread or before the call above returns.
    EXPECT_EQ(future.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    return future.get();
}

LocalHTTPServer::Response response(int status, std::string body) {
    LocalHTTPServer::Response r;
    r.status = status;
    r.body = std::move(body);
    return r;
}

std::string scrambled(const std::string& text, const std::string& key) {
    char* x = xorString(text.data(), int32_t(text.size()), key.data(), int32_t(key.size()));
    // The length is passed explicitly because scrambled bytes may include zeros, which would cut a
    // C string short. The buffer belongs to the caller and is released with free().
    std::string out(x, text.size());
    std::free(x);
    return out;
}

TEST(RemoteCheck, LoopbackFetchWithAndWithoutDescrambling) {
    const std::string doc = "[5, {\"version\": 2}]";
    LocalHTTPServer server;
    server.route("/plain.json", response(200, doc));
    server.route("/scrambled.json", response(200, scrambled(doc, "k3y!")));
    server.route("/object.json", response(200, "{\"a\": 1}"));
    server.route("/empty.json", response(200, "[]"));
    // One bracket, the maximum number of spaces and "1]" come to three bytes over the limit. The
    // text is valid JSON, so only its size can cause the refusal.
    server.route("/big.json", response(200, "[" + std::string(MQRemoteCheck::kMaximumDocumentBytes, ' ') + "1]"));
    server.route("/missing.json", response(404, "no"));
    server.start();

    Answer plain = fetch(server.url("/plain.json"), std::nullopt);
    ASSERT_TRUE(plain.result);
    EXPECT_EQ(plain.error, nullptr);
    // The result is the first element of the top-level array, here 5, and not the whole array.
    EXPECT_EQ(plain.result->integerValue(), 5);

    Answer unscrambled = fetch(server.url("/scrambled.json"), "k3y!");
    ASSERT_TRUE(unscrambled.result);
    EXPECT_EQ(unscrambled.result->integerValue(), 5);

    // A scrambled document read without its key, or with the wrong key, is not JSON.
    for (auto key : {std::optional<std::string>(), std::optional<std::string>("wrong")}) {
        Answer bad = fetch(server.url("/scrambled.json"), key);
        EXPECT_FALSE(bad.result);
        ASSERT_NE(bad.error, nullptr);
        EXPECT_EQ(bad.error->domain, NSCocoaErrorDomain);
    }
    // An empty key leaves the document as it is.
    EXPECT_TRUE(fetch(server.url("/plain.json"), std::string()).result);

    // A code of 0 means that only the domain is compared, as for the missing page.
    struct Case {
        std::string path;
        std::string domain;
        long code;
    };
    // The first two documents are well-formed JSON but are still refused: one is not an array, the
    // other is an array with no first element.
    for (const Case& c : {Case{"/object.json", NSCocoaErrorDomain, NSPropertyListReadCorruptError},
                          Case{"/empty.json", NSCocoaErrorDomain, NSPropertyListReadCorruptError},
                          Case{"/big.json", NSURLErrorDomain, NSURLErrorDataLengthExceedsMaximum},
                          Case{"/missing.json", NSURLErrorDomain, 0}}) {
        Answer a = fetch(server.url(c.path), std::nullopt);
        EXPECT_FALSE(a.result) << c.path;
        ASSERT_NE(a.error, nullptr) << c.path;
        EXPECT_EQ(a.error->domain, c.domain) << c.path;
        if (c.code) {
            EXPECT_EQ(a.error->code, c.code) << c.path;
        }
    }
}

TEST(RemoteCheck, OnlyHttpAndHttps) {
    for (const char* url : {"file:///etc/hostname", "ftp://127.0.0.1/x.json"}) {
        Answer a = fetch(url, std::nullopt);
        EXPECT_FALSE(a.result) << url;
        ASSERT_NE(a.error, nullptr);
        EXPECT_EQ(a.error->code, NSURLErrorUnsupportedURL) << url;
    }
}

}  // namespace
