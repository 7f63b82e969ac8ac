#include <doctest.h>

#include <winsock2.h>
#include <windows.h>

#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "app/shell.h"
#include "app/signin_window.h"
#include "cloud/account.h"
#include "cloud/http_client.h"
#include "cloud/upload_core.h"
#include "cloud/uploads_file.h"
#include "common/posted.h"
#include "common/unique_handle.h"
#include "freed_memory.h"
#include "win_test_support.h"

namespace {

// Points OSTREL_TEST_SERVER somewhere for the object's life (nothing listens
// on port 1, so no test here reaches a server by mistake).
class TestServerOverride {
public:
    explicit TestServerOverride(const wchar_t* value) { SetEnvironmentVariableW(L"OSTREL_TEST_SERVER", value); }
    ~TestServerOverride() { SetEnvironmentVariableW(L"OSTREL_TEST_SERVER", nullptr); }
};

// A server on 127.0.0.1 that answers each connection with the next of its
// answers, whatever was asked.
class CannedServer {
public:
    explicit CannedServer(std::vector<std::string> answers) : answers_(std::move(answers)) {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
        listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        int length = sizeof address;
        bind(listener_, reinterpret_cast<sockaddr*>(&address), length);
        listen(listener_, 4);
        getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
        url_ = L"http://127.0.0.1:" + std::to_wstring(ntohs(address.sin_port));
        thread_ = std::thread([this] { Serve(); });
    }
    ~CannedServer() {
        closesocket(listener_);  // ends a wait for a connection that never came
        thread_.join();
        WSACleanup();
    }
    const std::wstring& Url() const { return url_; }

    static std::string Answer(int status, const std::string& body) {
        return "HTTP/1.1 " + std::to_string(status) + " X\r\ncontent-type: application/json\r\ncontent-length: " +
               std::to_string(body.size()) + "\r\nconnection: close\r\n\r\n" + body;
    }

private:
    void Serve() {
        for (const std::string& answer : answers_) {
            const SOCKET client = accept(listener_, nullptr, nullptr);
            if (client == INVALID_SOCKET) return;
            // The head, then as many body bytes as it announces.
            std::string request;
            size_t whole = std::string::npos;
            char chunk[4096];
            while (whole == std::string::npos || request.size() < whole) {
                const int got = recv(client, chunk, sizeof chunk, 0);
                if (got <= 0) break;
                request.append(chunk, static_cast<size_t>(got));
                const size_t head = request.find("\r\n\r\n");
                if (whole == std::string::npos && head != std::string::npos) {
                    std::string lower = request.substr(0, head);
                    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
                    const size_t field = lower.find("content-length:");
                    whole = head + 4 + (field == std::string::npos ? 0 : strtoul(lower.c_str() + field + 15, nullptr, 10));
                }
            }
            send(client, answer.data(), static_cast<int>(answer.size()), 0);
            shutdown(client, SD_SEND);
            closesocket(client);
        }
    }

    std::vector<std::string> answers_;
    SOCKET listener_ = INVALID_SOCKET;
    std::wstring url_;
    std::thread thread_;
};

std::wstring ControlText(HWND window, int id) {
    wchar_t text[512] = {};
    GetDlgItemTextW(window, id, text, 512);
    return text;
}

}  // namespace

TEST_CASE("base URL from the environment, and an authorized call without a sign-in sends nothing") {
    ScratchFolder scratch;
    DataDirOverride data(scratch.Path().c_str());
    {
        TestServerOverride server(L"http://127.0.0.1:1");
        CHECK(ServiceBaseUrl() == L"http://127.0.0.1:1");
        CHECK(UsesTestServer());
        HttpResponse response;
        std::wstring message;
        CHECK_FALSE(CallServiceJson(L"DELETE", L"/api/devices/self", "", true, response, message));
        CHECK(response.status == 401);
        CHECK(message == L"Sign in with NIRA first.");
        // Nothing listens there: an unauthorized call gets no answer at all.
        CHECK_FALSE(CallServiceJson(L"POST", L"/api/device/start", "{}", false, response, message));
        CHECK(message == L"Ostrel couldn't reach its server. Check the connection; the capture is still on this computer.");
    }
    for (const wchar_t* elsewhere : {L"http://localhost:@127.0.0.2:1", L"http://127.0.0.1:1\\@127.0.0.2/x"}) {
        TestServerOverride server(elsewhere);
        CHECK(ServiceBaseUrl() == kServiceOrigin);
        CHECK_FALSE(UsesTestServer());
    }
    {
        const std::wstring tooLong = L"http://127.0.0.1:1/" + std::wstring(600, L'a');
        TestServerOverride server(tooLong.c_str());
        CHECK(ServiceBaseUrl() == kServiceOrigin);
        CHECK_FALSE(UsesTestServer());
    }
}

TEST_CASE("the sign-in window: hidden with a test server, filled by its own code only, closed by Escape") {
    ScratchFolder scratch;
    DataDirOverride data(scratch.Path().c_str());
    TestServerOverride server(L"http://127.0.0.1:1");
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = SignInWindowProc;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    windowClass.lpszClassName = kSignInClass;
    RegisterClassExW(&windowClass);
    Instance = GetModuleHandleW(nullptr);

    ShowSignInWindow();
    HWND window = SignInWindow;
    REQUIRE(window != nullptr);
    CHECK_FALSE(IsWindowVisible(window));
    RECT client{};
    GetClientRect(window, &client);
    CHECK(client.right == 452);
    CHECK(client.bottom == 252);
    CHECK(ControlText(window, 700) == L"Getting a sign-in code\u2026");
    CHECK_FALSE(IsWindowEnabled(GetDlgItem(window, 703)));
    ShowSignInWindow();  // a second request keeps the one window
    CHECK(SignInWindow == window);

    DeviceCode code;
    code.userCode = L"WXYZ-1234";
    code.verificationUri = L"https://ostrel.nira.app/device";
    HandleSignInCode(new SignInCodeMessage{code, reinterpret_cast<HWND>(static_cast<INT_PTR>(0x1234))});
    CHECK(ControlText(window, 701).empty());  // another window's code is dropped

    HandleSignInCode(new SignInCodeMessage{code, window});
    CHECK(ControlText(window, 701) == L"WXYZ-1234");
    CHECK(ControlText(window, 702) ==
          L"If the browser didn't open, go to ostrel.nira.app/device on any device and type the code. It works for 10 minutes.");
    CHECK(IsWindowEnabled(GetDlgItem(window, 703)));
    CHECK(ReadBytes(scratch / L"ostrel.log").find("cloud: self-test, browser not opened") != std::string::npos);

    // An end report with no object handed over by the worker leaves the window working.
    MainWindowProc(nullptr, WM_CLOUD_EVENT, CLOUD_SIGNIN_DONE, 0x1234);
    MainWindowProc(nullptr, WM_CLOUD_EVENT, CLOUD_SIGNIN_DONE, 0);
    CHECK(IsWindow(window));
    CHECK(SignInWindow == window);

    SendMessageW(window, WM_COMMAND, IDCANCEL, 0);
    CHECK_FALSE(IsWindow(window));
    CHECK(SignInWindow == nullptr);
    HandleSignInCode(new SignInCodeMessage{code, window});  // late: dropped, and freed
}

TEST_CASE("only the save's own end report ends the saving state") {
    ScratchFolder scratch;
    DataDirOverride data(scratch.Path().c_str());
    UploadInProgress = true;
    for (WPARAM code : {CLOUD_UPLOAD_SAVED, CLOUD_UPLOAD_FAILED})
        for (LPARAM forged : {LPARAM{0}, LPARAM{0x5678}}) MainWindowProc(nullptr, WM_CLOUD_EVENT, code, forged);
    CHECK(UploadInProgress);

    auto report = std::make_unique<std::wstring>(L"Not saved.");
    posted::Remember(report.get(), typeid(std::wstring));  // as PostObject hands it over
    MainWindowProc(nullptr, WM_CLOUD_EVENT, CLOUD_UPLOAD_FAILED, reinterpret_cast<LPARAM>(report.release()));
    CHECK_FALSE(UploadInProgress);
}

TEST_CASE("no copy of the token is left in freed memory: approved, refused and sent") {
    ScratchFolder scratch;
    DataDirOverride data(scratch.Path().c_str());
    // Each needle is the token's first few characters: a copy cut short by a
    // reallocation gives the token away as well.
    const std::string token = "Zq7Kx9Pw" + std::string(40, 'k');
    const std::string refused = "Rf3Jm8Qa refused";  // a space: no token this computer can use
    const auto approved = [](const std::string& text) {
        return "{\"status\":\"approved\",\"token\":\"" + text +
               "\",\"user\":{\"email\":\"a@b.c\"},\"workspace\":{\"name\":\"W\"}}";
    };
    CannedServer server({CannedServer::Answer(200, approved(token)), CannedServer::Answer(200, approved(refused)),
                         CannedServer::Answer(200, "{}")});
    TestServerOverride at(server.Url().c_str());
    DeviceCode code;
    code.deviceCode = "dc";
    std::wstring message;
    {
        FreedMemoryWatch watch("Zq7K");
        CHECK(PollDeviceToken(code, message) == L"approved");
        CHECK(watch.Seen() == 0);
    }
    {
        FreedMemoryWatch watch("Rf3J");
        CHECK(PollDeviceToken(code, message) == L"error");
        CHECK(watch.Seen() == 0);
    }
    CHECK(message == kUnusableSignInMessage);
    {
        FreedMemoryWatch watch("Zq7K");
        HttpResponse response;
        CHECK(CallServiceJson(L"DELETE", L"/api/devices/self", "", true, response, message));
        CHECK(watch.Seen() == 0);
    }
}

TEST_CASE("account.dat is replaced whole, also while a reader has it open") {
    ScratchFolder scratch;
    DataDirOverride data(scratch.Path().c_str());
    std::lock_guard<std::mutex> hold(AccountFileLock());
    REQUIRE(SaveAccount({"first", "a@b.c", "W"}));
    // A reader opens the file as LoadAccount does, and lets go a moment later.
    UniqueHandle reader(CreateFileW(AccountFilePath().c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    REQUIRE(reader);
    std::thread letGo([&reader] {
        Sleep(300);
        reader.Reset();
    });
    const bool saved = SaveAccount({"second", "a@b.c", "W"});
    letGo.join();
    CHECK(saved);
    Account account;
    CHECK(LoadAccount(account));
    CHECK(account.token == "second");
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((scratch / L"*.*").c_str(), &found);
    int files = 0;
    if (search != INVALID_HANDLE_VALUE) {
        do files += (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? 0 : 1;
        while (FindNextFileW(search, &found));
        FindClose(search);
    }
    CHECK(files == 1);  // nothing left beside it
}

TEST_CASE("uploads.txt keeps every entry with two writers at once and a program holding it a moment") {
    ScratchFolder scratch;
    DataDirOverride data(scratch.Path().c_str());
    SetUploadId("C:\\old.mp4|10", "cap_old");
    // Threads stand in for the tray program and the save self-test.
    const auto add = [](char who) {
        for (int i = 0; i < 40; ++i) SetUploadId(std::string("C:\\") + who + std::to_string(i) + ".mp4|1", who + std::to_string(i));
    };
    std::thread a(add, 'a'), b(add, 'b');
    a.join();
    b.join();
    UniqueHandle holder(CreateFileW(UploadsFilePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                                    nullptr));
    REQUIRE(holder);
    std::thread letGo([&holder] {
        Sleep(300);
        holder.Reset();
    });
    SetUploadId("C:\\new.mp4|5", "cap_new");
    letGo.join();

    const std::vector<std::string> lines = UploadLines(ReadBytes(UploadsFilePath()));
    CHECK(lines.size() == 82);
    int missing = 0;
    for (const char who : {'a', 'b'}) {
        for (int i = 0; i < 40; ++i)
            missing += FindUploadId(std::string("C:\\") + who + std::to_string(i) + ".mp4|1") != who + std::to_string(i);
    }
    CHECK(missing == 0);
    CHECK(FindUploadId("C:\\old.mp4|10") == "cap_old");
    CHECK(FindUploadId("C:\\new.mp4|5") == "cap_new");
}
