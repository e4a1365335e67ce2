#include "pro/fake_pro_service.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/ecdsa.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include "pro/device_key.h"
#include "pro/oauth.h"

namespace test_pro {

using test_net::ReceivedRequest;
using test_net::Reply;
using Json = nlohmann::json;

namespace {

Reply json_reply(int status, const Json& body) {
    return Reply::json(status, body.dump());
}

std::string query_value(const std::string& url, const std::string& key) {
    std::size_t q = url.find('?');
    if (q == std::string::npos) return "";
    std::string query = url.substr(q + 1);
    std::size_t pos = 0;
    while (pos <= query.size()) {
        std::size_t end = query.find('&', pos);
        if (end == std::string::npos) end = query.size();
        std::string piece = query.substr(pos, end - pos);
        pos = end + 1;
        std::size_t eq = piece.find('=');
        if (eq != std::string::npos && piece.substr(0, eq) == key) {
            return pro::percent_decode(piece.substr(eq + 1));
        }
    }
    return "";
}

}  // namespace

std::string base64url_decode(const std::string& text) {
    std::string out;
    int bits = 0;
    unsigned value = 0;
    for (char c : text) {
        int v = -1;
        if (c >= 'A' && c <= 'Z') v = c - 'A';
        if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
        if (c >= '0' && c <= '9') v = c - '0' + 52;
        if (c == '-') v = 62;
        if (c == '_') v = 63;
        if (v < 0) return "";
        value = (value << 6) | static_cast<unsigned>(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out += static_cast<char>((value >> bits) & 0xFF);
        }
    }
    return out;
}

bool verify_signature(const std::string& public_pem, const std::string& text,
                      const std::string& signature) {
    std::string raw = base64url_decode(signature);
    if (raw.size() != 64 || signature.size() != 86) return false;
    BIO* bio = BIO_new_mem_buf(public_pem.data(), static_cast<int>(public_pem.size()));
    EVP_PKEY* key = PEM_read_bio_PUBKEY(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    if (!key) return false;
    ECDSA_SIG* sig = ECDSA_SIG_new();
    ECDSA_SIG_set0(sig, BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()), 32, nullptr),
                   BN_bin2bn(reinterpret_cast<const unsigned char*>(raw.data()) + 32, 32, nullptr));
    unsigned char* der = nullptr;
    int der_size = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok =
        EVP_DigestVerifyInit(ctx, nullptr, EVP_sha256(), nullptr, key) == 1 &&
        EVP_DigestVerify(ctx, der, static_cast<std::size_t>(der_size),
                         reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1;
    EVP_MD_CTX_free(ctx);
    OPENSSL_free(der);
    EVP_PKEY_free(key);
    return ok;
}

FakeProService::FakeProService() {
    server_.respond([this](const ReceivedRequest& request) { return handle(request); });
}

FakeProService::~FakeProService() {
#ifdef PRIOMARK_TEST_HOOKS
    if (installed_) pro::set_endpoint_document_for_tests(std::nullopt);
#endif
}

std::string FakeProService::document() const {
    Json doc = {{"gatewayBaseUrl", server_.url() + "/gw"},
                {"functionsBaseUrl", server_.url() + "/functions/v1"},
                {"supabaseUrl", server_.url()},
                {"supabaseAnonKey", ANON_KEY},
                {"providerId", "priomark"}};
    return doc.dump(2);
}

pro::ProConfig FakeProService::config() const {
    return pro::parse_config(document()).value();
}

void FakeProService::install() {
    pro::set_endpoint_document_for_tests(document());
    installed_ = true;
}

std::vector<ReceivedRequest> FakeProService::requests_to(const std::string& prefix) {
    std::vector<ReceivedRequest> out;
    for (auto& request : server_.requests()) {
        if (request.target.rfind(prefix, 0) == 0) out.push_back(request);
    }
    return out;
}

std::vector<std::string> FakeProService::faults() {
    std::lock_guard lock(mutex_);
    return faults_;
}

void FakeProService::script(const std::string& path, Reply reply) {
    std::lock_guard lock(mutex_);
    scripted_[path] = std::move(reply);
}

void FakeProService::clear_script(const std::string& path) {
    std::lock_guard lock(mutex_);
    scripted_.erase(path);
}

void FakeProService::remember_authorize(const std::string& url) {
    std::lock_guard lock(mutex_);
    code_challenge_ = query_value(url, "code_challenge");
    code_challenge_method_ = query_value(url, "code_challenge_method");
}

std::map<std::string, std::string> FakeProService::registered() {
    std::lock_guard lock(mutex_);
    return keys_;
}

std::vector<std::string> FakeProService::revoked() {
    std::lock_guard lock(mutex_);
    return revoked_;
}

void FakeProService::fault(std::string text) {
    faults_.push_back(std::move(text));
}

bool FakeProService::signature_ok(const std::string& credential_id, const std::string& text,
                                  const std::string& signature) {
    auto it = keys_.find(credential_id);
    return it != keys_.end() && verify_signature(it->second, text, signature);
}

Reply FakeProService::handle(const ReceivedRequest& request) {
    std::string path = request.target.substr(0, request.target.find('?'));
    std::lock_guard lock(mutex_);
    if (request.header("content-type") != "application/json") {
        fault(path + ": content type " + request.header("content-type"));
    }
    if (auto it = scripted_.find(path); it != scripted_.end()) return it->second;
    if (path.rfind("/auth/v1/", 0) == 0) return auth(path.substr(9), request);
    if (path.rfind("/functions/v1/", 0) == 0) return function(path.substr(14), request);
    if (path.rfind("/gw/", 0) == 0) return gateway(path.substr(3), request);
    fault("unknown path " + request.target);
    return json_reply(404, {{"message", "not found"}});
}

Reply FakeProService::auth(const std::string& path, const ReceivedRequest& request) {
    if (request.header("apikey") != ANON_KEY) fault(path + ": wrong apikey");
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || body.dump() != request.body) {
        fault(path + ": body is not compact sorted JSON: " + request.body);
    }
    Json session = {{"access_token", ACCESS_TOKEN}, {"user", {{"email", "ada@example.com"}}}};
    if (path == "user") {
        if (request.method != "PUT") fault("user: method " + request.method);
        if (request.header("authorization") != "Bearer " + ACCESS_TOKEN) {
            fault("user: wrong bearer");
        }
        return json_reply(200, {{"id", "u"}});
    }
    if (request.method != "POST") fault(path + ": method " + request.method);
    if (request.has_header("authorization")) fault(path + ": unexpected authorization header");
    if (request.target == "/auth/v1/token?grant_type=password") {
        auto it = accounts.find(body.value("email", ""));
        if (it == accounts.end() || it->second != body.value("password", "")) {
            return json_reply(
                400, {{"error_code", "invalid_credentials"}, {"msg", "Invalid login credentials"}});
        }
        return json_reply(200, session);
    }
    if (request.target == "/auth/v1/token?grant_type=pkce") {
        std::string verifier = body.value("code_verifier", "");
        if (code_challenge_method_ != "s256" || pro::code_challenge(verifier) != code_challenge_) {
            fault("pkce: the verifier does not match the challenge");
            return json_reply(400, {{"error_code", "bad_code_verifier"}, {"msg", "bad verifier"}});
        }
        if (body.value("auth_code", "") != issued_code) {
            return json_reply(400, {{"error_code", "bad_code"}, {"msg", "Invalid code"}});
        }
        return json_reply(200, session);
    }
    if (path == "signup") return json_reply(200, {{"id", "new"}});
    if (path == "verify") return json_reply(200, session);
    if (path == "recover") return json_reply(200, Json::object());
    fault("unknown auth path " + path);
    return json_reply(404, {{"msg", "not found"}});
}

Reply FakeProService::function(const std::string& name, const ReceivedRequest& request) {
    if (request.header("apikey") != ANON_KEY) fault(name + ": wrong apikey");
    if (request.header("authorization") != "Bearer " + ANON_KEY) fault(name + ": wrong bearer");
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded() || body.dump() != request.body) {
        fault(name + ": body is not compact sorted JSON: " + request.body);
        return json_reply(400, {{"error", "bad body"}});
    }
    if (name == "desktop-enroll") {
        if (body.value("accessToken", "") != ACCESS_TOKEN) return json_reply(401, {{"error", "x"}});
        std::string id = body.value("credentialId", "");
        keys_[id] = body.value("publicKeySpkiPem", "");
        return json_reply(200, {{"accountId", account_id}});
    }
    std::string id = body.value("credentialId", "");
    std::string purpose = name == "account-status" ? "status" : "revoke";
    std::string text =
        "pmk-desktop-v1\n" + purpose + "\n" + id + "\n" + body.value("timestamp", "");
    if (!signature_ok(id, text, body.value("signature", ""))) {
        fault(name + ": signature does not verify for " + id);
        return json_reply(401, {{"error", "bad signature"}});
    }
    if (name == "account-status") {
        Json devices = Json::array();
        for (const auto& [credential, key] : keys_) {
            devices.push_back({{"credentialId", credential},
                               {"createdAt", "2026-01-01T00:00:00Z"},
                               {"lastUsedAt", nullptr}});
        }
        return json_reply(200, {{"accountId", account_id}, {"devices", devices}});
    }
    if (name == "desktop-revoke") {
        if (revoke_status && revoke_status(id) != 200) {
            return json_reply(revoke_status(id), {{"error", "try later"}});
        }
        keys_.erase(id);
        revoked_.push_back(id);
        return json_reply(200, {{"revoked", true}});
    }
    fault("unknown function " + name);
    return json_reply(404, {{"error", "not found"}});
}

Reply FakeProService::gateway(const std::string& path, const ReceivedRequest& request) {
    if (request.has_header("apikey") || request.has_header("authorization")) {
        fault(path + ": gateway requests carry no account-service headers");
    }
    Json body = Json::parse(request.body, nullptr, false);
    if (body.is_discarded()) return json_reply(400, {{"error", "bad body"}});
    if (path == "/v1/auth/challenge") {
        last_challenge =
            pro::base64url(reinterpret_cast<const std::uint8_t*>(std::string(32, 'c').data()), 32);
        return json_reply(200, {{"challenge", last_challenge}});
    }
    if (path == "/v1/classify") {
        std::string key_id = body.value("keyId", "");
        std::string payload = body.value("payload", "");
        last_payload = payload;
        std::string id = key_id.rfind("desktop:", 0) == 0 ? key_id.substr(8) : "";
        if (!signature_ok(id, payload, body.value("desktopSignature", ""))) {
            fault("classify: signature does not verify");
            return json_reply(401, {{"error", "bad signature"}});
        }
        Json parsed = Json::parse(payload, nullptr, false);
        if (parsed.is_discarded() || parsed.value("challenge", "") != last_challenge) {
            fault("classify: payload does not carry the issued challenge");
        }
        std::string capture = parsed.is_discarded() ? "" : parsed.value("capture", "");
        std::string first = capture.substr(0, capture.find('\n'));
        return json_reply(200, {{"requestId", parsed.value("requestId", "")},
                                {"model", "priomark-large"},
                                {"items",
                                 {{{"sourceId", 1},
                                   {"sourceText", first},
                                   {"title", first},
                                   {"quadrant", 1},
                                   {"confidence", 0.9},
                                   {"reason", "Due soon."}}}}});
    }
    fault("unknown gateway path " + path);
    return json_reply(404, {{"error", "not found"}});
}

}  // namespace test_pro
