/*
 * Turns one classification prompt into a vendor-specific HTTP request, and the vendor's reply back
 * into the model's answer text. classify drives it: vendor_request picks the URL, key header and
 * body shape from row.id, net::post sends them, read_provider_json rejects unusable replies, and
 * an extractor chosen by the same id finds the text. The id chains in vendor_request and classify
 * must therefore stay in step. Failures travel up as pm::err sentences. The only mutable state is
 * the pair of overrides in test builds, guarded by one mutex.
 */
#include "ai/providers.h"

#include <cstdlib>
#include <map>
#include <mutex>

#include "ai/parsing.h"
#include "ai/prompts.h"
#include "ai/text.h"
#include "core/utf8.h"

namespace ai::providers {

namespace {

constexpr double TEMPERATURE = 0.1;

// The tests run from specific to general: 401, 403 and 429 also lie within 400 to 499 and would
// otherwise get the shorter-capture advice. A status outside 400 to 599, such as 302, reaches the
// last line.
std::string advice(long status) {
    if (status == 401 || status == 403) {
        return "Check the saved API key and provider account access.";
    }
    if (status == 429) {
        return "The provider is rate limiting or your quota is used up. Wait a minute and try "
               "again, or check your plan with the provider.";
    }
    if (status >= 400 && status <= 499) {
        return "The provider rejected the classification request. Try a shorter capture or "
               "update provider settings.";
    }
    if (status >= 500 && status <= 599) {
        return "The provider's service is unavailable or failed. Try again in a few minutes.";
    }
    return "Try again in a moment.";
}

// Uses the Unicode-aware trim, so a string of no-break spaces also counts as blank.
bool blank(const std::string& s) {
    return text::trim(s).empty();
}

// By default nlohmann's dump throws on ill-formed UTF-8. The replace handler writes U+FFFD
// instead, so a bad byte in a prompt raises no exception here. An indent of -1 gives compact
// output on one line.
std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

#ifdef PRIOMARK_TEST_HOOKS
std::mutex HOOK_MUTEX;
// std::less<> lets find take a string_view id without building a std::string first.
std::map<std::string, std::string, std::less<>> BASE_OVERRIDES;
std::optional<std::chrono::milliseconds> TIMEOUT_OVERRIDE;
#endif

// In test builds the override is copied out while the lock is held, so a concurrent setter cannot
// change it halfway through the read.
std::chrono::milliseconds cloud_timeout() {
#ifdef PRIOMARK_TEST_HOOKS
    std::lock_guard lock(HOOK_MUTEX);
    if (TIMEOUT_OVERRIDE) return *TIMEOUT_OVERRIDE;
#endif
    return CLOUD_TIMEOUT;
}

}  // namespace

// Test builds look first at the override map, then at the environment, then at the fixed
// addresses. An unknown id yields an empty string, not an error; vendor_request refuses such an id
// in its own chain.
std::string vendor_base_url(std::string_view id) {
#ifdef PRIOMARK_TEST_HOOKS
    {
        std::lock_guard lock(HOOK_MUTEX);
        auto it = BASE_OVERRIDES.find(id);
        if (it != BASE_OVERRIDES.end()) return it->second;
    }
    std::string variable = "PRIOMARK_TEST_VENDOR_URL_";
    // For "groq" the variable becomes PRIOMARK_TEST_VENDOR_URL_GROQ. The cast to unsigned char is
    // needed because toupper is undefined for negative char values.
    for (char c : id) variable += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (const char* url = std::getenv(variable.c_str())) return url;
#endif
    if (id == "gemini") return "https://generativelanguage.googleapis.com";
    if (id == "openai") return "https://api.openai.com";
    if (id == "anthropic") return "https://api.anthropic.com";
    if (id == "groq") return "https://api.groq.com";
    return "";
}

#ifdef PRIOMARK_TEST_HOOKS
// Passing nullopt removes the override, so the id falls back to the environment or the fixed
// address.
void set_vendor_base_url_for_tests(std::string_view id, std::optional<std::string> url) {
    std::lock_guard lock(HOOK_MUTEX);
    if (url) {
        BASE_OVERRIDES[std::string(id)] = *url;
    } else {
        BASE_OVERRIDES.erase(std::string(id));
    }
}

void set_cloud_timeout_for_tests(std::optional<std::chrono::milliseconds> timeout) {
    std::lock_guard lock(HOOK_MUTEX);
    TIMEOUT_OVERRIDE = timeout;
}
#endif

// The status is judged before the failure, so an error reply whose body was also cut off or too
// large is still reported by its status, with the matching advice.
pm::Result<Json> read_provider_json(const net::Exchange& reply, std::string_view label) {
    std::string name(label);
    if (reply.status < 200 || reply.status > 299) {
        return pm::err(name + " classification request failed (" + net::status_text(reply.status) +
                       "). " + advice(reply.status));
    }
    if (reply.failure) {
        // The size in the message is derived from the constant: 8 * 1024 * 1024 divided by 1024 *
        // 1024 gives "8 MB", so the text follows a change of the limit in whole megabytes.
        if (reply.failure->kind == net::FailureKind::TooLarge) {
            return pm::err(name + " sent more than " +
                           std::to_string(REPLY_LIMIT_BYTES / (1024 * 1024)) +
                           " MB of classification data, which no valid answer needs. The "
                           "response was discarded.");
        }
        return pm::err("read " + name + " classification response: " + reply.failure->text);
    }
    // Checked ahead of the parser so that an encoding fault gets its own sentence, not a JSON
    // syntax message.
    if (!utf8::valid(reply.body))
        return pm::err(name + " classification response was not valid UTF-8.");
    try {
        return Json::parse(reply.body);
    } catch (const std::exception& e) {
        return pm::err("parse " + name +
                       " classification response: " + parsing::json_error_text(e));
    }
}

// A string output_text at the top level wins at once, even when empty. Otherwise the text is
// gathered from output[].content[], taking just the parts whose type is "output_text". Elements of
// another shape are skipped, so one odd item does not lose the rest of the answer.
std::optional<std::string> extract_openai_text(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto direct = value.find("output_text");
    if (direct != value.end() && direct->is_string()) return direct->get<std::string>();
    auto output = value.find("output");
    if (output == value.end() || !output->is_array()) return std::nullopt;
    std::vector<std::string> texts;
    for (const Json& element : *output) {
        if (!element.is_object()) continue;
        auto content = element.find("content");
        if (content == element.end() || !content->is_array()) continue;
        for (const Json& part : *content) {
            if (!part.is_object()) continue;
            auto type = part.find("type");
            auto text = part.find("text");
            // The end() test must come first, because dereferencing an end iterator is undefined.
            if (type == part.end() || !type->is_string() || *type != "output_text") continue;
            if (text == part.end() || !text->is_string()) continue;
            texts.push_back(text->get<std::string>());
        }
    }
    if (texts.empty()) return std::nullopt;
    std::string joined;
    for (std::size_t i = 0; i < texts.size(); ++i) joined += (i ? "\n" : "") + texts[i];
    return joined;
}

// Both callers here check that values is an array before passing it. Non-objects and missing,
// non-string or blank texts are skipped, and the line feed is added only between kept texts: "a",
// " ", "b" gives "a\nb". Kept texts are not trimmed.
std::optional<std::string> collect_text_fields(const Json& values) {
    std::string joined;
    bool any = false;
    for (const Json& value : values) {
        if (!value.is_object()) continue;
        auto text = value.find("text");
        if (text == value.end() || !text->is_string()) continue;
        const std::string& s = text->get_ref<const std::string&>();
        if (blank(s)) continue;
        if (any) joined += "\n";
        joined += s;
        any = true;
    }
    if (!any) return std::nullopt;
    return joined;
}

// Reads choices[0].message and ignores further choices. An empty choices array is ruled out first,
// since front() on it is undefined.
std::optional<std::string> extract_openai_compatible_chat_text(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto choices = value.find("choices");
    if (choices == value.end() || !choices->is_array() || choices->empty()) return std::nullopt;
    const Json& first = choices->front();
    if (!first.is_object()) return std::nullopt;
    auto message = first.find("message");
    if (message == first.end() || !message->is_object()) return std::nullopt;
    // The order is a preference: reasoning_content is used only when content is missing, not a
    // string (null, for example) or blank.
    for (const char* key : {"content", "reasoning_content"}) {
        auto text = message->find(key);
        if (text != message->end() && text->is_string() && !blank(text->get<std::string>())) {
            return std::string(text::trim(text->get_ref<const std::string&>()));
        }
    }
    return std::nullopt;
}

namespace {

// Walks candidates[0].content.parts, checking each level's type before descending; a missing level
// means no answer.
std::optional<std::string> gemini_text(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto candidates = value.find("candidates");
    if (candidates == value.end() || !candidates->is_array() || candidates->empty()) {
        return std::nullopt;
    }
    const Json& first = candidates->front();
    if (!first.is_object()) return std::nullopt;
    auto content = first.find("content");
    if (content == first.end() || !content->is_object()) return std::nullopt;
    auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array()) return std::nullopt;
    return collect_text_fields(*parts);
}

// Here the content array sits at the top level of the reply. Blocks without a string text field
// are passed over by collect_text_fields.
std::optional<std::string> anthropic_text(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto content = value.find("content");
    if (content == value.end() || !content->is_array()) return std::nullopt;
    return collect_text_fields(*content);
}

}  // namespace

// The atomize flag switches the instruction and the token limit together. The limits 4000 and 1200
// are repeated in vendor_request for the other vendors, so change both places together. The store
// flag asks the service not to keep the response.
Json openai_payload(std::string_view model, std::string_view prompt, bool atomize) {
    return {{"model", model},
            {"instructions",
             atomize ? parsing::AI_ATOMIZE_SYSTEM_INSTRUCTION() : parsing::AI_SYSTEM_INSTRUCTION()},
            {"input", prompt},
            {"max_output_tokens", atomize ? 4000 : 1200},
            {"store", false}};
}

// Builds the request without sending it. Each branch sets the URL, its own authentication header
// and the body; timeout, size limit, content type and serialisation are shared. Json keeps its
// keys sorted, so equal input gives equal body bytes.
pm::Result<net::Request> vendor_request(const catalog::ProviderRow& row, std::string_view key,
                                        std::string_view prompt, bool atomize) {
    const std::string& system =
        atomize ? parsing::AI_ATOMIZE_SYSTEM_INSTRUCTION() : parsing::AI_SYSTEM_INSTRUCTION();
    const int max_tokens = atomize ? 4000 : 1200;
    std::string model(row.default_model);
    net::Request request;
    request.timeout = cloud_timeout();
    request.max_body_bytes = REPLY_LIMIT_BYTES;
    std::string base = vendor_base_url(row.id);
    Json body;
    // The model name goes into the URL here, while the other branches put it in the body. The
    // answer schema must match the atomize flag, as the system instruction does.
    if (row.id == "gemini") {
        request.url = base + "/v1beta/models/" + model + ":generateContent";
        request.headers.push_back({"x-goog-api-key", std::string(key)});
        body = {{"contents",
                 Json::array({{{"parts", Json::array({{{"text", prompt}}})}, {"role", "user"}}})},
                {"generationConfig",
                 {{"maxOutputTokens", max_tokens},
                  {"responseFormat",
                   {{"text",
                     {{"mimeType", "application/json"},
                      {"schema", atomize ? parsing::atomize_json_schema()
                                         : parsing::classification_json_schema()}}}}},
                  {"temperature", TEMPERATURE}}},
                {"system_instruction", {{"parts", Json::array({{{"text", system}}})}}}};
    } else if (row.id == "openai") {
        request.url = base + "/v1/responses";
        request.headers.push_back({"Authorization", "Bearer " + std::string(key)});
        body = openai_payload(model, prompt, atomize);
    } else if (row.id == "anthropic") {
        request.url = base + "/v1/messages";
        request.headers.push_back({"x-api-key", std::string(key)});
        request.headers.push_back({"anthropic-version", "2023-06-01"});
        body = {{"max_tokens", max_tokens},
                {"messages", Json::array({{{"content", prompt}, {"role", "user"}}})},
                {"model", model},
                {"system", system}};
    } else if (row.id == "groq") {
        request.url = base + "/openai/v1/chat/completions";
        request.headers.push_back({"Authorization", "Bearer " + std::string(key)});
        // The json_object format asks for some JSON object but carries no schema, so the expected
        // fields are left to the prompt texts.
        body = {{"max_tokens", max_tokens},
                {"messages", Json::array({{{"content", system}, {"role", "system"}},
                                          {{"content", prompt}, {"role", "user"}}})},
                {"model", model},
                {"response_format", {{"type", "json_object"}}},
                {"temperature", TEMPERATURE}};
    } else {
        // An unknown id ends here, before anything is sent.
        return pm::err(std::string(catalog::UNSUPPORTED_PROVIDER));
    }
    request.headers.push_back({"content-type", "application/json"});
    request.body = dump(body);
    return request;
}

pm::Result<std::string> classify(std::string_view key, std::string_view prompt,
                                 const catalog::ProviderRow& row, bool atomize) {
    net::Request request = TRY(vendor_request(row, key, prompt, atomize));
    std::string label(row.label);
    net::Exchange reply = net::post(request);
    // Prepare and NoReply are handled before read_provider_json because that function expects a
    // reply whose head arrived and would judge the status first. Other failures pass through to
    // it.
    if (reply.failure && reply.failure->kind == net::FailureKind::Prepare) {
        return pm::err("prepare AI request: " + reply.failure->text);
    }
    if (reply.failure && reply.failure->kind == net::FailureKind::NoReply) {
        return pm::err("send " + label + " classification request: " + reply.failure->text);
    }
    Json value = TRY(read_provider_json(reply, label));
    std::optional<std::string> answer;
    if (row.id == "gemini") {
        answer = gemini_text(value);
    } else if (row.id == "openai") {
        answer = extract_openai_text(value);
    } else if (row.id == "anthropic") {
        answer = anthropic_text(value);
    } else {
        // Only groq reaches this branch, since vendor_request has already refused ids outside its
        // chain.
        answer = extract_openai_compatible_chat_text(value);
    }
    if (!answer) return pm::err(label + " did not return classification text.");
    return *answer;
}

}  // namespace ai::providers
