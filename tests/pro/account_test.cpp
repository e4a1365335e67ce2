// Signing in, the account summary, enrolment and sign-out against the fake service.
#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "pro/account.h"
#include "pro/auth_rules.h"
#include "pro/pro_fixture.h"

using test_net::Reply;
using test_pro::ProFixture;
using Json = nlohmann::json;

namespace {

// The blanks around the address are deliberate: the service must receive it trimmed, while the
// password goes out unchanged.
const Json ADA = {{"email", " ada@example.com "}, {"password", "correct horse"}};

// The head with status 200 arrives, but the connection closes before the first body piece. The
// commands have to treat this as an unreachable service and not as a success.
Reply broken_reply() {
    Reply reply = Reply::json(200, "{\"accountId\":\"u\"}");
    reply.close_after_chunks = 0;
    return reply;
}

// The helpers read the stored records themselves, so a test can check what was kept on this
// computer besides what a command answered.
struct Account : ProFixture {
    Json sign_in_ok() {
        auto summary = ai_test::call("ai_pro_sign_in", ADA);
        EXPECT_TRUE(summary.ok()) << summary.error();
        // The trip through text gives a Json with sorted keys, so it compares equal to the
        // expected objects whatever order the command wrote its fields in. A refused sign-in is
        // recorded as a failure and gives null.
        return summary.ok() ? Json::parse(summary.value().dump()) : Json();
    }
    std::string stored_id() {
        auto text = stored(pro::CREDENTIAL);
        if (!text) return "";
        return pro::parse_credential_record(*text).value().credentialId;
    }
    // An absent entry gives nullopt, which the tests use to tell "nothing queued" from a list with
    // entries.
    std::optional<std::vector<pro::PendingRevoke>> pending() {
        auto text = stored(pro::PENDING_REVOKES);
        if (!text) return std::nullopt;
        return pro::parse_pending_revokes(*text);
    }
};

}  // namespace

TEST_F(Account, sign_in_enrols_this_computer_and_sign_out_revokes_it) {
    Json summary = sign_in_ok();
    std::string id = stored_id();
    EXPECT_EQ(id.size(), 22u);
    EXPECT_EQ(summary["signedIn"], true);
    EXPECT_EQ(summary["accountId"], "acct-1");
    EXPECT_EQ(summary["email"], "ada@example.com");
    EXPECT_EQ(summary["configured"], true);
    EXPECT_EQ(summary["error"], nullptr);
    ASSERT_EQ(summary["devices"].size(), 1u);
    EXPECT_EQ(summary["devices"][0], Json({{"createdAt", "2026-01-01T00:00:00Z"},
                                           {"credentialId", id},
                                           {"lastUsedAt", nullptr}}));
    EXPECT_TRUE(std::regex_match(summary["verifiedAt"].get<std::string>(),
                                 std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)")));

    auto token = service.requests_to("/auth/v1/token");
    ASSERT_EQ(token.size(), 1u);
    EXPECT_EQ(token[0].target, "/auth/v1/token?grant_type=password");
    EXPECT_EQ(token[0].body, R"({"email":"ada@example.com","password":"correct horse"})");
    auto enrol = service.requests_to("/functions/v1/desktop-enroll");
    ASSERT_EQ(enrol.size(), 1u);
    // Only the beginning is compared, because the key itself is not known in advance. In the raw
    // string, \n is a backslash and a letter, just as JSON writes a line break inside a string.
    EXPECT_EQ(enrol[0].body.rfind(R"({"accessToken":"session-token-abc","credentialId":")" + id +
                                      R"(","publicKeySpkiPem":"-----BEGIN PUBLIC KEY-----\n)",
                                  0),
              0u);
    EXPECT_EQ(service.registered().size(), 1u);
    // The session token lives only in the enrolment request.
    EXPECT_EQ(stored(pro::CREDENTIAL)->find(test_pro::ACCESS_TOKEN), std::string::npos);

    auto out = ai_test::call("ai_pro_sign_out", Json::object());
    ASSERT_TRUE(out.ok()) << out.error();
    EXPECT_EQ(out.value(), nullptr);
    EXPECT_EQ(service.revoked(), std::vector<std::string>{id});
    // Nothing at all is left in the keychain: the credential is gone, and a confirmed revocation
    // leaves no queue entry.
    EXPECT_EQ(keys.keychain.item_count(), 0u);
    auto status = ai_test::call("ai_pro_account_status", Json::object());
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(status.value()["signedIn"], false);
    // "configured" tells whether a service is set up, independently of whether anyone is signed
    // in.
    EXPECT_EQ(status.value()["configured"], true);
    // The text after << is evaluated only when the check fails, so the first element is not
    // touched while the list is empty.
    EXPECT_TRUE(service.faults().empty()) << service.faults()[0];
}

TEST_F(Account, every_sign_in_command_enrols_with_the_session_of_its_own_request) {
    struct Case {
        const char* command;
        Json args;
        const char* path;
        std::string body;
    };
    // An empty body means that the request's body is not compared. The code "123 45-6" must be
    // sent as "123456", without its blank and hyphen, whereas the blanks in " new one " belong to
    // the password and stay.
    const Case cases[] = {
        {"ai_pro_sign_up", ADA, "/auth/v1/signup", ""},
        {"ai_pro_verify_email_code",
         {{"email", "ada@example.com"}, {"code", "123 45-6"}},
         "/auth/v1/verify",
         R"({"email":"ada@example.com","token":"123456","type":"email"})"},
        {"ai_pro_reset_password",
         {{"email", "ada@example.com"}, {"code", "654321"}, {"password", " new one "}},
         "/auth/v1/verify",
         R"({"email":"ada@example.com","token":"654321","type":"recovery"})"},
    };
    // Sign-up answers a session here, as a service without e-mail confirmation does.
    service.script("/auth/v1/signup",
                   Reply::json(200, Json{{"access_token", test_pro::ACCESS_TOKEN}}.dump()));
    for (const auto& c : cases) {
        auto summary = ai_test::call(c.command, c.args);
        ASSERT_TRUE(summary.ok()) << c.command << ": " << summary.error();
        EXPECT_EQ(summary.value()["signedIn"], true);
        auto sent = service.requests_to(c.path);
        ASSERT_FALSE(sent.empty());
        if (!c.body.empty()) {
            // Two of the commands post to the same verify path, so the last request is the one
            // this case sent.
            EXPECT_EQ(sent.back().body, c.body);
        }
    }
    // A password reset takes two steps: the code is verified first, and the new password is then
    // set with a separate request to the user path.
    auto put = service.requests_to("/auth/v1/user");
    ASSERT_EQ(put.size(), 1u);
    EXPECT_EQ(put[0].body, R"({"password":" new one "})");
    // Each sign-in retired the credential before it.
    EXPECT_EQ(service.revoked().size(), 2u);
    EXPECT_EQ(service.registered().size(), 1u);
    EXPECT_TRUE(service.faults().empty()) << service.faults()[0];
}

TEST_F(Account, refusals_end_the_command_with_their_sentence_and_store_nothing) {
    struct Case {
        const char* command;
        Json args;
        const char* path;
        std::optional<Reply> reply;
        std::string error;
    };
    // An empty path leaves the service's own answers in place. The reset cases also fix the order
    // of the checks: address, then password, then code. With all three wrong the address is
    // reported, and with a good address but no password and the code "1" the password is. A 200
    // without a session, such as "{}", counts as a refusal.
    const Case cases[] = {
        {"ai_pro_sign_in",
         {{"email", "ada@example.com"}, {"password", "wrong"}},
         "",
         {},
         pro::NO_MATCH},
        {"ai_pro_sign_in", ADA, "/auth/v1/token", Reply::json(200, "{}"), pro::NO_MATCH},
        {"ai_pro_sign_up", ADA, "", {}, pro::NOT_CONFIRMED},
        {"ai_pro_verify_email_code",
         {{"email", "ada@example.com"}, {"code", "123456"}},
         "/auth/v1/verify",
         Reply::json(200, "{}"),
         pro::CODE_WRONG},
        {"ai_pro_reset_password",
         {{"email", "x"}, {"code", "1"}, {"password", ""}},
         "",
         {},
         pro::BAD_EMAIL},
        {"ai_pro_reset_password",
         {{"email", "a@b.co"}, {"code", "1"}, {"password", ""}},
         "",
         {},
         pro::NO_PASSWORD},
        {"ai_pro_reset_password",
         {{"email", "a@b.co"}, {"code", "1"}, {"password", "p"}},
         "",
         {},
         pro::BAD_CODE},
        {"ai_pro_reset_password",
         {{"email", "a@b.co"}, {"code", "123456"}, {"password", "p"}},
         "/auth/v1/user",
         Reply::json(401, "{}"),
         pro::UNREACHABLE},
        {"ai_pro_sign_in", ADA, "/auth/v1/token", broken_reply(), pro::UNREACHABLE},
    };
    for (const auto& c : cases) {
        if (c.reply) service.script(c.path, *c.reply);
        auto result = ai_test::call(c.command, c.args);
        ASSERT_FALSE(result.ok()) << c.command;
        EXPECT_EQ(result.error(), c.error) << c.command;
        // Scripted answers stay until they are cleared, and one left behind would decide a later
        // case.
        if (c.reply) service.clear_script(c.path);
        EXPECT_EQ(keys.keychain.item_count(), 0u) << c.command;
    }
    // All of these commands failed before the enrolment step, so no request for it may have gone
    // out.
    EXPECT_TRUE(service.requests_to("/functions/v1/desktop-enroll").empty());
}

TEST_F(Account, password_reset_mail_tells_nobody_whether_the_address_has_an_account) {
    // A limit reached, a success and a broken reply must look alike to the caller; otherwise the
    // answer would tell whether the address is known.
    for (auto reply : {Reply::json(429, "{}"), Reply::json(200, "{}"), broken_reply()}) {
        service.script("/auth/v1/recover", reply);
        auto sent = ai_test::call("ai_pro_send_password_reset", {{"email", " ada@example.com"}});
        ASSERT_TRUE(sent.ok()) << sent.error();
        EXPECT_EQ(sent.value(), nullptr);
    }
    EXPECT_EQ(service.requests_to("/auth/v1/recover").back().body,
              R"({"email":"ada@example.com"})");
    // A malformed address may be reported, because that can be judged from the text alone and says
    // nothing about accounts.
    EXPECT_EQ(ai_test::call("ai_pro_send_password_reset", {{"email", "nope"}}).error(),
              pro::BAD_EMAIL);
}

TEST_F(Account, a_failed_enrolment_leaves_the_computer_signed_out) {
    // Only status 200 with a usable account id counts as enrolled. A 201 is refused although it is
    // a success code, and an id of blanks counts as missing.
    const std::pair<Reply, std::string> cases[] = {
        {Reply::json(401, "{}"), pro::NOT_CONFIRMED},
        {Reply::json(409, "{}"),
         "This account already has three signed-in computers. Sign out on one of them first."},
        {Reply::json(429, "{}"),
         "Too many computers were signed in to this account today. Try again tomorrow."},
        {Reply::json(201, R"({"accountId":"u"})"),
         "Signed in, but this computer could not be registered."},
        {Reply::json(200, "not json"), "Signed in, but this computer could not be registered."},
        {Reply::json(200, R"({"accountId":"  "})"),
         "Signed in, but this computer could not be registered."},
        {broken_reply(), pro::UNREACHABLE},
    };
    for (const auto& [reply, error] : cases) {
        // Every round starts from a working sign-in, so there is an earlier credential for the
        // failing one to retire.
        sign_in_ok();
        std::string previous = stored_id();
        service.script("/functions/v1/desktop-enroll", reply);
        auto result = ai_test::call("ai_pro_sign_in", ADA);
        service.clear_script("/functions/v1/desktop-enroll");
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.error(), error);
        // The old credential was given up before the new one was granted, so a failure leaves
        // neither.
        EXPECT_EQ(stored(pro::CREDENTIAL), std::nullopt);
        // The credential held before was revoked before the new enrolment was sent.
        EXPECT_EQ(service.revoked().back(), previous);
    }
    EXPECT_TRUE(service.faults().empty()) << service.faults()[0];
}

TEST_F(Account, enrolment_takes_the_ids_the_service_names) {
    // The flag is true when the id made on this computer is kept. The service's id wins only if it
    // is text with something in it: " c9 " is stored as "c9", while "" and the number 7 are passed
    // over.
    const std::tuple<std::string, std::string, bool> cases[] = {
        {R"({"accountId":" u1 "})", "u1", true},
        {R"({"accountId":"u2","credentialId":" c9 "})", "u2", false},
        {R"({"accountId":"u3","credentialId":""})", "u3", true},
        {R"({"accountId":"u4","credentialId":7})", "u4", true},
    };
    for (const auto& [body, account, chosen] : cases) {
        service.script("/functions/v1/desktop-enroll", Reply::json(200, body));
        (void)ai_test::call("ai_pro_sign_in", ADA);
        auto record = pro::parse_credential_record(*stored(pro::CREDENTIAL)).value();
        EXPECT_EQ(record.accountId, account);
        EXPECT_EQ(record.email, "ada@example.com");
        if (chosen) {
            EXPECT_EQ(record.credentialId.size(), 22u) << body;
        } else {
            EXPECT_EQ(record.credentialId, "c9");
        }
    }
}

TEST_F(Account, status_reports_service_trouble_inside_the_summary) {
    sign_in_ok();
    struct Case {
        Reply reply;
        std::optional<std::string> error;
        std::size_t devices;
    };
    // An error code goes with an empty device list. In the last reply the number 1 and the object
    // without an id are skipped, so one of three entries remains.
    const Case cases[] = {
        {Reply::json(500, "{}"), "NETWORK", 0},
        {Reply::json(200, "plain"), "NETWORK", 0},
        {broken_reply(), "NETWORK", 0},
        {Reply::json(403, "{}"), "UNAUTHENTICATED", 0},
        {Reply::json(401, "{}"), "UNAUTHENTICATED", 0},
        {Reply::json(200, "{}"), std::nullopt, 0},
        {Reply::json(200, R"({"devices":[1,{"x":1},{"credentialId":" d1 ","createdAt":""}]})"),
         std::nullopt, 1},
    };
    for (const auto& c : cases) {
        service.script("/functions/v1/account-status", c.reply);
        auto status = ai_test::call("ai_pro_account_status", Json::object());
        // The command itself succeeds in every case, so the caller still learns who is signed in
        // while the service is in trouble.
        ASSERT_TRUE(status.ok()) << status.error();
        Json summary = Json::parse(status.value().dump());
        EXPECT_EQ(summary["signedIn"], true);
        EXPECT_EQ(summary["accountId"], "acct-1");
        EXPECT_EQ(summary["email"], "ada@example.com");
        EXPECT_EQ(summary["configured"], true);
        EXPECT_EQ(summary["error"], c.error ? Json(*c.error) : Json(nullptr));
        // The time of verification is present exactly when there is no error.
        EXPECT_EQ(summary["verifiedAt"].is_null(), c.error.has_value());
        EXPECT_EQ(summary["devices"].size(), c.devices);
    }
    // The last reply of the table is still scripted here. Its id " d1 " comes out trimmed, and
    // both the empty creation time and the missing last use become null.
    EXPECT_EQ(ai_test::call("ai_pro_account_status", Json::object()).value()["devices"][0].dump(),
              R"({"credentialId":"d1","createdAt":null,"lastUsedAt":null})");

    // With no service configured, the identity still comes from the stored credential, and the
    // unchanged request count shows that nothing was sent.
    pro::set_endpoint_document_for_tests(test_pro::UNCONFIGURED);
    std::size_t sent = service.requests().size();
    auto unconfigured = ai_test::call("ai_pro_account_status", Json::object());
    EXPECT_EQ(unconfigured.value()["error"], "NOT_CONFIGURED");
    EXPECT_EQ(unconfigured.value()["configured"], false);
    EXPECT_EQ(unconfigured.value()["signedIn"], true);
    EXPECT_EQ(service.requests().size(), sent);
}

TEST(AccountSummary, private_relay_addresses_and_timestamps) {
    // The part after the @ must equal the relay domain, in any letter case; a subdomain of it does
    // not count. Text without an @ is compared whole.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"x@privaterelay.appleid.com", true},
        {"x@PrivateRelay.AppleID.COM", true},
        {"privaterelay.appleid.com", true},
        {"x@a.privaterelay.appleid.com", false},
        {"x@example.com", false},
        {"", false},
        {std::nullopt, false},
    };
    for (const auto& [email, relay] : cases) {
        EXPECT_EQ(pro::is_private_relay(email), relay) << email.value_or("(none)");
    }
    EXPECT_EQ(pro::utc_timestamp(0), "1970-01-01T00:00:00Z");
    // Month, day, hour and minute each have one digit here, so a missing leading zero would show.
    EXPECT_EQ(pro::utc_timestamp(1741338300), "2025-03-07T09:05:00Z");
    // A clock set before 1970 gives 0 and does not wrap round to a huge unsigned number.
    EXPECT_EQ(pro::unix_seconds(std::chrono::system_clock::time_point(std::chrono::seconds(-1))),
              0u);
}

TEST_F(Account, unconfirmed_revocations_are_queued_and_the_user_is_signed_out) {
    struct Case {
        Reply reply;
        bool confirmed;
    };
    // 204, 404 and 410 all mean that the credential is no longer valid. A 401 counts as
    // confirmation only when its error says "revoked", either as plain text or in a code field;
    // "expired" or no reason leaves the outcome open, so the revocation is queued.
    const Case cases[] = {
        {Reply::json(204, ""), true},
        {Reply::json(404, "{}"), true},
        {Reply::json(410, "{}"), true},
        {Reply::json(401, R"({"error":"Token Revoked"})"), true},
        {Reply::json(401, R"({"error":{"code":"already_revoked"}})"), true},
        {Reply::json(401, R"({"error":"expired"})"), false},
        {Reply::json(401, "{}"), false},
        {Reply::json(500, "{}"), false},
        {broken_reply(), false},
    };
    for (const auto& c : cases) {
        // An entry queued by the case before would otherwise be counted in this one.
        ASSERT_TRUE(keys.keychain.remove("PriomarkAI", pro::PENDING_REVOKES).ok());
        sign_in_ok();
        std::string id = stored_id();
        // Read before signing out, because sign-out deletes the record that holds the key.
        std::string pem =
            pro::parse_credential_record(*stored(pro::CREDENTIAL)).value().deviceKeyPem;
        service.script("/functions/v1/desktop-revoke", c.reply);
        auto out = ai_test::call("ai_pro_sign_out", Json::object());
        service.clear_script("/functions/v1/desktop-revoke");
        ASSERT_TRUE(out.ok()) << out.error();
        EXPECT_EQ(stored(pro::CREDENTIAL), std::nullopt);
        if (c.confirmed) {
            EXPECT_EQ(pending(), std::nullopt);
        } else {
            auto list = pending();
            ASSERT_TRUE(list);
            ASSERT_EQ(list->size(), 1u);
            EXPECT_EQ((*list)[0].credentialId, id);
            // The private key is queued with the id: once the credential is deleted, the queue is
            // the only place a later retry can take it from.
            EXPECT_EQ((*list)[0].keyPem, pem);
        }
    }
}

TEST_F(Account, a_queue_that_cannot_be_written_keeps_the_user_signed_in) {
    sign_in_ok();
    service.script("/functions/v1/desktop-revoke", Reply::json(500, "{}"));
    // Only writes fail here; the rest is passed on, so sign-out can read the credential and gets
    // as far as saving the queue.
    struct FailingWrites : test_pro::ForwardingKeychain {
        using ForwardingKeychain::ForwardingKeychain;
        pm::Status write(std::string_view, std::string_view, std::string_view,
                         std::string_view) override {
            return pm::err("locked");
        }
    } failing(keys.keychain);
    platform::set_keychain_for_tests(&failing);
    auto out = ai_test::call("ai_pro_sign_out", Json::object());
    // The replacement lives on this test's stack, so the usual keychain is put back before a
    // failed assertion can leave the function.
    platform::set_keychain_for_tests(&keys.keychain);
    ASSERT_FALSE(out.ok());
    EXPECT_EQ(out.error(), "save Pro credential (pro_pending_revokes): locked");
    // The queue must be written before the credential is deleted. In the other order a failed
    // write would lose the key, and this computer could no longer be revoked from here.
    EXPECT_NE(stored(pro::CREDENTIAL), std::nullopt);
}

TEST_F(Account, queued_revocations_are_sent_again_and_dropped_once_confirmed) {
    // Three sign-outs the service did not confirm, then a fourth: the oldest drops out.
    service.script("/functions/v1/desktop-revoke", Reply::json(503, "{}"));
    std::vector<std::string> ids;
    for (int i = 0; i < 4; ++i) {
        sign_in_ok();
        ids.push_back(stored_id());
        ASSERT_TRUE(ai_test::call("ai_pro_sign_out", Json::object()).ok());
    }
    auto list = pending();
    ASSERT_TRUE(list);
    // The queue holds three entries. After four sign-outs ids[0] has dropped out, so the first
    // entry is ids[1] and the last is ids[3].
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].credentialId, ids[1]);
    EXPECT_EQ((*list)[2].credentialId, ids[3]);

    // The third entry's key no longer reads: it is dropped without a request.
    (*list)[2].keyPem = "not a key";
    ASSERT_TRUE(
        keys.keychain
            .write("PriomarkAI", pro::PENDING_REVOKES, "x", pro::serialize_pending_revokes(*list))
            .ok());
    service.clear_script("/functions/v1/desktop-revoke");
    // The sign-outs above already sent requests to this path, so the retry is measured from here:
    // three entries, one with an unreadable key, make two requests.
    std::size_t before = service.requests_to("/functions/v1/desktop-revoke").size();
    pro::retry_pending_revokes();
    EXPECT_EQ(pending(), std::nullopt);
    EXPECT_EQ(service.requests_to("/functions/v1/desktop-revoke").size(), before + 2);
    // The list names just the two retried ids, in queue order; the attempts answered with 503 did
    // not count as revoked.
    EXPECT_EQ(service.revoked(), (std::vector<std::string>{ids[1], ids[2]}));
    EXPECT_TRUE(service.faults().empty()) << service.faults()[0];
}

TEST_F(Account, the_retry_leaves_what_it_cannot_read_alone) {
    // An empty array is left alone in the same way as broken JSON, and neither text causes a
    // request.
    for (const char* text : {"[]", "{not json"}) {
        ASSERT_TRUE(keys.keychain.write("PriomarkAI", pro::PENDING_REVOKES, "x", text).ok());
        pro::retry_pending_revokes();
        // The stored text must be unchanged to the byte: a retry may not delete or rewrite what it
        // does not understand.
        EXPECT_EQ(stored(pro::PENDING_REVOKES), text);
    }
    EXPECT_TRUE(service.requests().empty());
    // Sign-out replaces an unreadable list with one holding the new entry.
    sign_in_ok();
    service.script("/functions/v1/desktop-revoke", Reply::json(500, "{}"));
    ASSERT_TRUE(ai_test::call("ai_pro_sign_out", Json::object()).ok());
    EXPECT_EQ(pending()->size(), 1u);
}

TEST_F(Account, a_partly_confirmed_retry_keeps_the_rest_in_order) {
    // Both sign-outs fail to be confirmed, which leaves two entries in the queue, oldest first.
    service.script("/functions/v1/desktop-revoke", Reply::json(500, "{}"));
    std::vector<std::string> ids;
    for (int i = 0; i < 2; ++i) {
        sign_in_ok();
        ids.push_back(stored_id());
        ASSERT_TRUE(ai_test::call("ai_pro_sign_out", Json::object()).ok());
    }
    // The service confirms the first and fails the second.
    service.revoke_status = [&](const std::string& id) { return id == ids[0] ? 200 : 500; };
    service.clear_script("/functions/v1/desktop-revoke");
    pro::retry_pending_revokes();
    auto list = pending();
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 1u);
    // Only the confirmed entry is removed, so a failure later in the list does not bring the first
    // one back.
    EXPECT_EQ((*list)[0].credentialId, ids[1]);
}

TEST_F(Account, two_sign_ins_at_once_leave_one_credential_and_revoke_the_other) {
    // Either thread may finish first, so the checks name no winner. They ask that one credential
    // is registered, that it is the stored one and that the other was revoked. If the two sign-ins
    // interleaved, a registered credential could be left that this computer no longer knows.
    std::thread a([&] { (void)ai_test::call("ai_pro_sign_in", ADA); });
    std::thread b([&] { (void)ai_test::call("ai_pro_sign_in", ADA); });
    a.join();
    b.join();
    auto registered = service.registered();
    ASSERT_EQ(registered.size(), 1u);
    EXPECT_EQ(registered.begin()->first, stored_id());
    EXPECT_EQ(service.revoked().size(), 1u);
}

TEST_F(Account, the_start_up_retry_runs_only_when_the_service_can_be_reached) {
    sign_in_ok();
    service.script("/functions/v1/desktop-revoke", Reply::json(500, "{}"));
    ASSERT_TRUE(ai_test::call("ai_pro_sign_out", Json::object()).ok());
    service.clear_script("/functions/v1/desktop-revoke");
    // The scenario needs an entry waiting; with an empty queue the second half would prove
    // nothing.
    ASSERT_TRUE(pending());

    // Counts keychain reads, so a retry that would only raise an unlock prompt is seen.
    struct Counting : test_pro::ForwardingKeychain {
        using ForwardingKeychain::ForwardingKeychain;
        int reads = 0;
        pm::Result<std::optional<platform::Secret>> read(std::string_view s,
                                                         std::string_view a) override {
            ++reads;
            return inner.read(s, a);
        }
    } counting(keys.keychain);
    platform::set_keychain_for_tests(&counting);
    pro::set_endpoint_document_for_tests(test_pro::UNCONFIGURED);
    pro::retry_pending_revokes_at_startup();
    // The configuration is checked before the keychain is touched, so the queue stays as it was
    // without a single read.
    EXPECT_EQ(counting.reads, 0);
    EXPECT_TRUE(pending());

    // Makes the service reachable again, after which the same call reads the queue, sends the
    // revocation and removes the entry.
    service.install();
    pro::retry_pending_revokes_at_startup();
    // The counting keychain is a local object, so it is unregistered before the test ends; its
    // count can still be read afterwards.
    platform::set_keychain_for_tests(&keys.keychain);
    EXPECT_GT(counting.reads, 0);
    EXPECT_EQ(pending(), std::nullopt);
    EXPECT_EQ(service.revoked().size(), 1u);
}
