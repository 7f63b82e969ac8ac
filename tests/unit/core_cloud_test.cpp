#include <doctest.h>

#include <limits>
#include <string>

#include "cloud/cloud_core.h"

TEST_CASE("a test server is taken only as a plain-http loopback address with a port") {
    CHECK(ChooseServiceBaseUrl(L"http://127.0.0.1:8080") == L"http://127.0.0.1:8080");
    CHECK(ChooseServiceBaseUrl(L"http://localhost:9/base") == L"http://localhost:9/base");
    CHECK(ChooseServiceBaseUrl(L"http://127.0.0.1:") == L"http://127.0.0.1:");
    // The host is the one named: no user information, nothing but digits as the port.
    for (const wchar_t* refused : {L"http://127.0.0.1", L"http://example.com:80", L"https://127.0.0.1:8080",
                                   L"HTTP://LOCALHOST:8080", L"http://127.0.0.2:1", L"", L" http://localhost:1",
                                   L"http://localhost:@127.0.0.2:8080", L"http://127.0.0.1:80@evil.test/",
                                   L"http://127.0.0.1:80\\@127.0.0.2/", L"http://localhost:8x", L"http://localhost:80:81",
                                   L"http://localhost:9?a@b"}) {
        CHECK(ChooseServiceBaseUrl(std::wstring_view(refused)) == kServiceOrigin);
    }
    CHECK(ChooseServiceBaseUrl(std::nullopt) == kServiceOrigin);
    CHECK_FALSE(IsTestServerUrl(kServiceOrigin));
    CHECK((IsTestServerUrl(L"http://localhost:1") && IsTestServerUrl(L"https:/")));
}

TEST_CASE("request headers in their fixed order, the token widened byte by byte") {
    CHECK(RequestHeaders(L"", nullptr, "") == L"accept: application/json\r\n");
    const std::string token = "t0k\xE9";
    CHECK(RequestHeaders(L"application/octet-stream", &token, "ab12") ==
          L"accept: application/json\r\ncontent-type: application/octet-stream\r\n"
          L"authorization: Bearer t0k\u00e9\r\nx-sha256: ab12\r\n");
}

TEST_CASE("a failed answer reads as the server's error.message or the fixed sentence") {
    CHECK(ServiceFailureMessage(404, ParseJson("{\"error\":{\"message\":\"No such capture.\"}}")) == L"No such capture.");
    CHECK(ServiceFailureMessage(502, ParseJson("<html><body>Bad gateway</body></html>")) ==
          L"Ostrel's server answered 502. Please try again.");
    CHECK(ServiceFailureMessage(503, ParseJson("{\"error\":{\"message\":7}}")) ==
          L"Ostrel's server answered 503. Please try again.");
}

TEST_CASE("device name and request bodies") {
    CHECK(DeviceName(false, L"ignored") == "Windows PC");
    CHECK(DeviceName(true, std::wstring(70, L'a')) == std::string(60, 'a'));
    std::wstring pairAtCut(59, L'b');
    pairAtCut += static_cast<wchar_t>(0xD83D);
    pairAtCut += static_cast<wchar_t>(0xDE00);
    CHECK(DeviceName(true, pairAtCut) == std::string(59, 'b'));
    CHECK(DeviceStartBody("Desk \"1\"") == "{\"device_name\":\"Desk \\\"1\\\"\",\"platform\":\"windows\"}");
    CHECK(DeviceTokenBody("dc-1") == "{\"device_code\":\"dc-1\"}");
}

TEST_CASE("poll interval, expiry and the wait before each poll") {
    for (double two : {0.0, 1.0, 2.0, 2.9, -5.0, 1e12, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
        CHECK(PollIntervalSeconds(two) == 2);
    }
    CHECK(PollIntervalSeconds(5.0) == 5);
    CHECK(PollIntervalSeconds(5.99) == 5);
    for (double missing : {0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) CHECK(CodeDeadline(missing, 1000) == 601000);
    CHECK(CodeDeadline(30.7, 1000) == 31000);
    CHECK(CodeDeadline(1e300, 0) == 86400000);
    CHECK(CodeDeadline(std::numeric_limits<double>::infinity(), 0) == 86400000);
    CHECK(PollWaitMilliseconds(5, 1000, 100000) == 5000);
    CHECK(PollWaitMilliseconds(2147483647, 1000, 61000) == 60000);
    CHECK(PollWaitMilliseconds(5, 2000, 1000) == 0);
}

TEST_CASE("a start answer counts only with a device code") {
    DeviceCode code;
    CHECK(ReadDeviceCode(ParseJson("{\"device_code\":\"dc\",\"user_code\":\"WXYZ-1234\",\"interval\":5}"), 10, code));
    CHECK((code.userCode == L"WXYZ-1234" && code.interval == 5 && code.deadline == 600010));
    CHECK_FALSE(ReadDeviceCode(ParseJson("{\"device_code\":7,\"user_code\":\"A\"}"), 0, code));
    CHECK_FALSE(ReadDeviceCode(ParseJson("<html>"), 0, code));
}

TEST_CASE("how a sign-in ends") {
    CHECK((StatusAfterFailedPoll(0) == L"pending" && StatusAfterFailedPoll(429) == L"pending"));
    CHECK((StatusAfterFailedPoll(503) == L"error" && StatusAfterFailedPoll(401) == L"error"));
    CHECK(SignInEndMessage(L"approved", L"") == L"");
    CHECK(SignInEndMessage(L"denied", L"") == kDeniedMessage);
    CHECK(SignInEndMessage(L"error", L"Ostrel's server answered 503. Please try again.") ==
          L"Ostrel's server answered 503. Please try again.");
    for (const wchar_t* other : {L"pending", L"expired", L"", L"Approved"}) CHECK(SignInEndMessage(other, L"") == kExpiredMessage);
    // The service's own word "error" carries no message: still no success.
    CHECK(SignInEndMessage(L"error", L"") == kExpiredMessage);
}

TEST_CASE("verification addresses: shown without the scheme, opened only when https") {
    CHECK(AddressWithoutScheme(L"ostrel.nira.app/device") == L"ostrel.nira.app/device");
    CHECK(AddressWithoutScheme(L"a://b://c") == L"b://c");
    CHECK(IsWebAddress(L"HTTPS://ostrel.nira.app/device?code=1"));
    for (const wchar_t* refused : {L"file:///C:/Windows/System32/calc.exe", L"calc.exe", L"http://ex.test/", L"https://", L""})
        CHECK_FALSE(IsWebAddress(refused));
}

TEST_CASE("the saved sign-in's fields") {
    Account back;
    REQUIRE(SplitAccountPlaintext(AccountPlaintext({"tok", "ada@example.com", "Team\nNorth"}), back));
    CHECK((back.token == "tok" && back.email == "ada@example.com" && back.workspace == "Team\nNorth"));
    CHECK_FALSE(SplitAccountPlaintext("tok\nada@example.com", back));
    CHECK_FALSE(SplitAccountPlaintext("tok", back));
    CHECK_FALSE(SplitAccountPlaintext("", back));
    CHECK(SplitAccountPlaintext("\n\n", back));
}

TEST_CASE("an approved answer is kept only when it can be saved and sent safely") {
    Account account;
    CHECK(AccountFromTokenAnswer(ParseJson("{\"token\":\"abc.DEF-1\",\"user\":{\"email\":\"a@b.c\"},"
                                           "\"workspace\":{\"name\":\"Team\\nNorth\"}}"),
                                 account));
    CHECK((account.token == "abc.DEF-1" && account.email == "a@b.c" && account.workspace == "Team\nNorth"));
    for (const char* bad : {"{\"token\":\"\"}", "{\"user\":{\"email\":\"a\"}}", "{\"token\":\"a\\r\\nx-evil: 1\"}",
                            "{\"token\":\"a b\"}", "{\"token\":\"ok\",\"user\":{\"email\":\"a\\nb\"}}"}) {
        INFO(bad);
        CHECK_FALSE(AccountFromTokenAnswer(ParseJson(bad), account));
    }
}
