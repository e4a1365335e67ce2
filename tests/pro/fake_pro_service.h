// An in-process fake of the hosted service on loopback: the account service's
// authentication API, its functions and the gateway, on one server.
//
// It checks what a real service would refuse (the publishable key in `apikey`, the
// bearer header of the functions, the JSON content type, the PKCE verifier against the
// challenge of the authorize address, and every device signature against the public key
// registered at enrolment) and records each problem in `faults`, so a test fails when
// the client sends something the service would not accept. Replies can be scripted.
#pragma once

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/fake_server.h"
#include "pro/transport.h"

namespace test_pro {

inline const std::string ANON_KEY = std::string("eyJhbGciOiJIUzI1NiJ9.") + std::string(150, 'k') +
                                    ".signature-part-0123456789abcdefghijklmnopq";
inline const std::string ACCESS_TOKEN = "session-token-abc";

class FakeProService {
public:
    FakeProService();
    ~FakeProService();

    // The endpoint document that points the client here.
    std::string document() const;
    pro::ProConfig config() const;
    // Installs `document()` as the app's configuration until destroyed.
    void install();

    std::vector<test_net::ReceivedRequest> requests() { return server_.requests(); }
    std::vector<test_net::ReceivedRequest> requests_to(const std::string& path_prefix);
    std::vector<std::string> faults();

    // Scripted answers: a path (without query) maps to a fixed reply; unscripted paths
    // behave like a working service.
    void script(const std::string& path, test_net::Reply reply);
    void clear_script(const std::string& path);

    // What the fake browser saw in the authorize address, and the code it hands back.
    void remember_authorize(const std::string& url);
    std::string issued_code = "auth-code-1";

    // Credentials registered by enrolment, and revoked ones.
    std::map<std::string, std::string> registered();  // credentialId -> public key PEM
    std::vector<std::string> revoked();
    // Sign-in accounts: e-mail -> password.
    std::map<std::string, std::string> accounts{{"ada@example.com", "correct horse"}};
    std::string account_id = "acct-1";
    // When set, the status the revocation of a credential id answers (200 revokes it).
    std::function<int(const std::string&)> revoke_status;
    std::string last_challenge;
    std::string last_payload;

private:
    test_net::Reply handle(const test_net::ReceivedRequest& request);
    test_net::Reply auth(const std::string& path, const test_net::ReceivedRequest& request);
    test_net::Reply function(const std::string& name, const test_net::ReceivedRequest& request);
    test_net::Reply gateway(const std::string& path, const test_net::ReceivedRequest& request);
    bool signature_ok(const std::string& credential_id, const std::string& text,
                      const std::string& signature);
    void fault(std::string text);

    test_net::FakeServer server_;
    std::mutex mutex_;
    std::map<std::string, test_net::Reply> scripted_;
    std::map<std::string, std::string> keys_;
    std::vector<std::string> revoked_;
    std::vector<std::string> faults_;
    std::string code_challenge_;
    std::string code_challenge_method_;
    bool installed_ = false;
};

// Verifies an unpadded base64url r||s signature of `text` with a PEM public key.
bool verify_signature(const std::string& public_pem, const std::string& text,
                      const std::string& signature);
std::string base64url_decode(const std::string& text);

}  // namespace test_pro
