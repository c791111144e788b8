/*
 * Tests NetworkHttpClient against a local HTTPS server fake that logs each request it gets and
 * answers with a scripted reply. Each test builds a client whose options trust the shared test
 * certificate and sends through exchange, which runs the Qt event loop until the callback delivers
 * a response. It then checks both the response and the server's log. The cases cover a plain
 * exchange, error statuses, size and time limits, untrusted certificates, refusing plain HTTP,
 * redirect origins, scrubbing queries from text and deflate decoding.
 */
#include "platform/linux/NetworkHttpClient.h"

#include "fakes/LocalHttpsServer.h"

#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace hv;
using hvtest::LocalHttpsServer;
using Failure = HttpResponse::Failure;

namespace {

// Adds the shared test certificate to the trusted certificates so the local server's handshake
// passes; callers lower timeoutMs to end timeout cases quickly, for example 300 ms for a held
// reply instead of 20 s.
NetworkHttpClient::Options trustingTestServer(int timeoutMs = 20'000) {
    NetworkHttpClient::Options options;
    options.transferTimeoutMs = timeoutMs;
    options.trustedCertificates = {hvtest::TestCertificate::shared().certificate};
    return options;
}

// The callback fills a local optional, and qWaitFor processes events for up to 30 s until it is
// set; if nothing arrives the expectation fails and a default HttpResponse is returned so the
// caller's checks still run.
HttpResponse exchange(HttpClient& client, const HttpRequest& request) {
    std::optional<HttpResponse> answer;
    client.send(request, [&](const HttpResponse& response) { answer = response; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 30'000));
    return answer.value_or(HttpResponse{});
}

// The default limit of 1024 bytes sits below the 2000-byte bodies of the size cases, so those
// exceed it.
HttpRequest get(const QUrl& url, qint64 maxBodyBytes = 1024) {
    HttpRequest request;
    request.url = url;
    request.maxBodyBytes = maxBodyBytes;
    return request;
}

} // namespace

TEST(NetworkHttpClient, SendsTheRequestAndReturnsTheAnswer) {
    LocalHttpsServer server([](const LocalHttpsServer::Request&) {
        return LocalHttpsServer::Reply{.status = 201, .headers = {{"ETag", "\"v1\""}}, .body = "created"};
    });
    NetworkHttpClient client(trustingTestServer());
    HttpRequest request = get(server.url(QStringLiteral("/reports?x=1")));
    request.method = "POST";
    request.headers = {{"Content-Type", "application/json"}, {"X-Api-Key", "k"}};
    request.body = R"({"a":1})";

    const HttpResponse response = exchange(client, request);

    EXPECT_EQ(response.failure, Failure::None) << response.errorText.toStdString();
    EXPECT_TRUE(response.succeeded());
    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, "created");
    // The reply sets "ETag" but the lookup uses "etag", so header names must match regardless of
    // case.
    EXPECT_EQ(response.header("etag"), "\"v1\"");
    ASSERT_EQ(server.log().size(), 1);
    EXPECT_EQ(server.log()[0].method, "POST");
    // The target keeps its query, so path and query must reach the server unchanged.
    EXPECT_EQ(server.log()[0].target, "/reports?x=1");
    EXPECT_EQ(server.log()[0].header("x-api-key"), "k");
    EXPECT_EQ(server.log()[0].body, R"({"a":1})");
}

// A 500 is a completed exchange: failure stays None while succeeded() is false, which keeps HTTP
// errors apart from transport failures.
TEST(NetworkHttpClient, AnErrorStatusIsAnAnswerNotAFailure) {
    LocalHttpsServer server([](const LocalHttpsServer::Request&) {
        return LocalHttpsServer::Reply{.status = 500, .body = "broken"};
    });
    NetworkHttpClient client(trustingTestServer());
    const HttpResponse response = exchange(client, get(server.url()));
    EXPECT_EQ(response.failure, Failure::None);
    EXPECT_FALSE(response.succeeded());
    EXPECT_EQ(response.status, 500);
    EXPECT_EQ(response.body, "broken");
}

TEST(NetworkHttpClient, RefusesAnswersThatAreUnsafeOrIncomplete) {
    const QByteArray big(2000, 'x');
    struct Case {
        const char* name;
        LocalHttpsServer::Reply reply;
        Failure expected;
    };
    // qCompress puts a 4-byte length before a zlib stream, and mid(4) strips it, leaving a body
    // that can be sent as deflate; 100,000 zeros pack far below 1024 bytes.
    const Case cases[] = {
        {"announced length over the limit", {.body = big}, Failure::TooLarge},
        {"body over the limit without a length", {.body = big, .announcedLength = -1}, Failure::TooLarge},
        // Counted after decompression: a small compressed body must not unpack into a large one.
        {"compressed body over the limit",
         {.headers = {{"Content-Encoding", "deflate"}}, .body = qCompress(QByteArray(100'000, '0')).mid(4)},
         Failure::TooLarge},
        {"body shorter than announced", {.body = "short", .announcedLength = 500}, Failure::Network},
        {"no answer in time", {.hold = true}, Failure::Timeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpsServer server([&](const LocalHttpsServer::Request&) { return c.reply; });
        // A held reply never answers, so a 300 ms client limit turns it into Timeout without
        // waiting 20 s.
        NetworkHttpClient client(trustingTestServer(c.reply.hold ? 300 : 20'000));
        const HttpResponse response = exchange(client, get(server.url()));
        EXPECT_EQ(response.failure, c.expected) << response.errorText.toStdString();
        // Every refused answer comes back with an empty body, even when part of it arrived.
        EXPECT_TRUE(response.body.isEmpty());
        EXPECT_FALSE(response.succeeded());
    }
}

// No test certificate is trusted, so the handshake fails; the empty server log shows the URL and
// its key were never sent, and the error text must not echo that key.
TEST(NetworkHttpClient, AnUntrustedCertificateFailsBeforeAnythingIsSent) {
    LocalHttpsServer server;
    NetworkHttpClient client; // trusts the system's authorities only
    const HttpResponse response = exchange(client, get(server.url(QStringLiteral("/config?key=secret-key"))));
    EXPECT_EQ(response.failure, Failure::Tls);
    EXPECT_FALSE(response.errorText.contains(QStringLiteral("secret-key")))
        << response.errorText.toStdString();
    EXPECT_TRUE(server.log().isEmpty());
}

// A plain http URL is refused before connecting, so the log stays empty. An https redirect to an
// http Location must also fail, after the server has logged only the redirect.
TEST(NetworkHttpClient, NeverSpeaksPlainHttp) {
    // The handler captures server itself so the Location keeps its host and port and changes only
    // the scheme.
    LocalHttpsServer server([&](const LocalHttpsServer::Request& request) {
        if (request.target == "/moved") {
            QUrl plain = server.url(QStringLiteral("/plain"));
            plain.setScheme(QStringLiteral("http"));
            return LocalHttpsServer::Reply{.status = 302, .headers = {{"Location", plain.toEncoded()}}};
        }
        return LocalHttpsServer::Reply{.body = "plain"};
    });
    NetworkHttpClient client(trustingTestServer());

    QUrl plain = server.url();
    plain.setScheme(QStringLiteral("http"));
    EXPECT_EQ(exchange(client, get(plain)).failure, Failure::InsecureUrl);
    EXPECT_TRUE(server.log().isEmpty());

    const HttpResponse redirected = exchange(client, get(server.url(QStringLiteral("/moved"))));
    EXPECT_NE(redirected.failure, Failure::None);
    EXPECT_EQ(server.log().size(), 1);
}

// A redirect must not carry the request's headers (the API key) to another origin: the same server under
// another name counts as another origin too.
TEST(NetworkHttpClient, FollowsRedirectsOnlyWithinTheOrigin) {
    LocalHttpsServer other(
        [](const LocalHttpsServer::Request&) { return LocalHttpsServer::Reply{.body = "there"}; });
    // The handler reads location at each request, so each case sets it before sending.
    QUrl location;
    LocalHttpsServer server([&](const LocalHttpsServer::Request& request) {
        if (request.target == "/moved")
            return LocalHttpsServer::Reply{.status = 302, .headers = {{"Location", location.toEncoded()}}};
        return LocalHttpsServer::Reply{.body = "here"};
    });
    // Keeps port and path but uses the name localhost, so the URL reaches the same listener under
    // another host name.
    const auto asLocalhost = [](QUrl url) {
        url.setHost(QStringLiteral("localhost"));
        return url;
    };
    struct Case {
        const char* name;
        QUrl location;
        bool followed;
    };
    const Case cases[] = {
        {"same origin", server.url(QStringLiteral("/new")), true},
        {"same server named localhost", asLocalhost(server.url(QStringLiteral("/new"))), false},
        {"another port", other.url(QStringLiteral("/new")), false},
        {"another server named localhost", asLocalhost(other.url(QStringLiteral("/new"))), false},
    };
    NetworkHttpClient client(trustingTestServer());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        location = c.location;
        // Client and server outlive each case, so the log length before the request is the
        // baseline.
        const qsizetype served = server.log().size();
        HttpRequest request = get(server.url(QStringLiteral("/moved")));
        request.headers = {{"X-Api-Key", "k"}};

        const HttpResponse response = exchange(client, request);

        EXPECT_TRUE(other.log().isEmpty());
        // A followed redirect logs two requests, the redirect and then /new carrying the key. A
        // refused one logs only the redirect and gives Network with no body. other must never be
        // reached.
        if (c.followed) {
            EXPECT_EQ(response.failure, Failure::None) << response.errorText.toStdString();
            EXPECT_EQ(response.body, "here");
            ASSERT_EQ(server.log().size(), served + 2);
            EXPECT_EQ(server.log().last().target, "/new");
            EXPECT_EQ(server.log().last().header("x-api-key"), "k");
        } else {
            EXPECT_EQ(response.failure, Failure::Network);
            EXPECT_TRUE(response.body.isEmpty());
            EXPECT_EQ(server.log().size(), served + 1); // the redirect only
        }
    }
}

// Query and fragment parts are cut from http and https URLs inside free text, while a question
// mark outside a URL stays.
TEST(NetworkHttpClient, ScrubsQueriesFromTexts) {
    EXPECT_EQ(
        withoutUrlQueries(QStringLiteral("Error transferring https://h.example/c?key=abc - server replied")),
        QStringLiteral("Error transferring https://h.example/c - server replied"));
    EXPECT_EQ(withoutUrlQueries(QStringLiteral("see https://h/p#frag and http://x/y?z")),
              QStringLiteral("see https://h/p and http://x/y"));
    EXPECT_EQ(withoutUrlQueries(QStringLiteral("no url? none")), QStringLiteral("no url? none"));
}

// The reply is a raw zlib stream marked deflate, and the client must hand back the original JSON
// bytes.
TEST(NetworkHttpClient, UnpacksACompressedAnswer) {
    const QByteArray document = R"({"minimum_app_version":"2.0"})";
    LocalHttpsServer server([&](const LocalHttpsServer::Request&) {
        return LocalHttpsServer::Reply{.headers = {{"Content-Encoding", "deflate"}},
                                       .body = qCompress(document).mid(4)};
    });
    NetworkHttpClient client(trustingTestServer());
    const HttpResponse response = exchange(client, get(server.url()));
    EXPECT_EQ(response.failure, Failure::None) << response.errorText.toStdString();
    EXPECT_EQ(response.body, document);
}

// Limits set on the request replace the client's transferTimeoutMs. At 40,000 B/s the 20,000 bytes
// take about 500 ms, past the client's 200 ms but within 5 s, so that case succeeds. A reply that
// goes silent part way trips the 300 ms inactivity limit. At 10,000 B/s the body needs about 2 s,
// past the 400 ms transfer limit.
TEST(NetworkHttpClient, ARequestsOwnLimitsDecideHowLongItMayTake) {
    using std::chrono::milliseconds;
    const QByteArray body(20'000, 'x');
    struct Case {
        const char* name;
        LocalHttpsServer::Reply reply;
        int clientLimitMs;
        std::optional<milliseconds> transferLimit;
        std::optional<milliseconds> inactivityLimit;
        Failure expected;
    };
    const Case cases[] = {
        {"steady, for longer than the client's own limit",
         {.body = body, .bytesPerSecond = 40'000},
         200,
         milliseconds(5'000),
         milliseconds(1'500),
         Failure::None},
        {"silent halfway",
         {.body = body, .silentAfter = 5'000},
         20'000,
         std::nullopt,
         milliseconds(300),
         Failure::Timeout},
        {"steady, for longer than the request's limit",
         {.body = body, .bytesPerSecond = 10'000},
         20'000,
         milliseconds(400),
         std::nullopt,
         Failure::Timeout},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LocalHttpsServer server([&](const LocalHttpsServer::Request&) { return c.reply; });
        NetworkHttpClient client(trustingTestServer(c.clientLimitMs));
        // maxBodyBytes equals the body size, so the size limit never decides these cases.
        HttpRequest request = get(server.url(), body.size());
        request.transferLimit = c.transferLimit;
        request.inactivityLimit = c.inactivityLimit;
        const HttpResponse response = exchange(client, request);
        EXPECT_EQ(response.failure, c.expected) << response.errorText.toStdString();
        EXPECT_EQ(response.body.size(), c.expected == Failure::None ? body.size() : 0);
    }
}
