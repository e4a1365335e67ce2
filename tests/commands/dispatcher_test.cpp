#include "commands/dispatcher.h"

#include <gtest/gtest.h>

#include <future>

#include "commands/table.h"
#include "runtime/runtime.h"

using commands::Json;

namespace {

struct Outcome {
    bool found;
    pm::Result<Json> reply;
};

Outcome call(const commands::Table& table, const std::string& name, Json args) {
    std::promise<pm::Result<Json>> promise;
    auto future = promise.get_future();
    bool found = commands::dispatch(table, name, std::move(args), {},
                                    [&](pm::Result<Json> r) { promise.set_value(std::move(r)); });
    return {found, future.get()};
}

commands::Table sample_table() {
    commands::Table table;
    table.add({"vault_ensure", commands::Mode::Task,
               [](const commands::Args& a, commands::CallContext&) -> pm::Result<Json> {
                   return Json(TRY(a.string("rootPath")));
               }});
    table.add({"vault_choose_root", commands::Mode::Blocking,
               [](const commands::Args& a, commands::CallContext&) -> pm::Result<Json> {
                   TRY(a.string("title"));
                   auto start = TRY(a.optional_string("startAt"));
                   return start ? Json(*start) : Json(nullptr);
               }});
    table.add({"app_set_window_opacity", commands::Mode::Main,
               [](const commands::Args& a, commands::CallContext&) -> pm::Result<Json> {
                   return Json(TRY(a.number("opacity")));
               }});
    table.add({"vault_adopt_roots", commands::Mode::Task,
               [](const commands::Args& a, commands::CallContext&) -> pm::Result<Json> {
                   return Json(TRY(a.strings("paths")));
               }});
    table.add({"take_count", commands::Mode::Task,
               [](const commands::Args& a, commands::CallContext&) -> pm::Result<Json> {
                   auto count = TRY(a.optional_count("count"));
                   return count ? Json(*count) : Json(nullptr);
               }});
    table.add({"boom", commands::Mode::Task,
               [](const commands::Args&, commands::CallContext&) -> pm::Result<Json> {
                   throw std::runtime_error("kaput");
               }});
    return table;
}

}  // namespace

TEST(Dispatcher, unknown_names_are_not_found_exactly) {
    auto table = sample_table();
    for (std::string name : {"nope", "Vault_ensure", "vault_ensure ", ""}) {
        auto out = call(table, name, Json::object());
        EXPECT_FALSE(out.found) << name;
        ASSERT_FALSE(out.reply.ok());
        EXPECT_EQ(out.reply.error(), "Command " + name + " not found");
    }
}

TEST(Dispatcher, argument_failures_have_the_documented_form) {
    auto table = sample_table();
    struct Case {
        std::string name;
        Json args;
        std::string error;
    };
    std::vector<Case> cases = {
        {"vault_ensure", Json::object(),
         "invalid args `rootPath` for command `vault_ensure`: command vault_ensure missing "
         "required key rootPath"},
        {"vault_ensure", Json::array(),
         "invalid args `rootPath` for command `vault_ensure`: command vault_ensure missing "
         "required key rootPath"},
        {"vault_ensure",
         {{"rootPath", 5}},
         "invalid args `rootPath` for command `vault_ensure`: invalid type: integer `5`, "
         "expected a string"},
        {"vault_choose_root",
         {{"title", "t"}, {"startAt", 3}},
         "invalid args `startAt` for command `vault_choose_root`: invalid type: integer `3`, "
         "expected a string"},
        {"app_set_window_opacity",
         {{"opacity", "x"}},
         "invalid args `opacity` for command `app_set_window_opacity`: invalid type: string "
         "\"x\", expected f64"},
        {"vault_adopt_roots",
         {{"paths", "/a"}},
         "invalid args `paths` for command `vault_adopt_roots`: invalid type: string \"/a\", "
         "expected a sequence"},
        // Each item of a list is checked: a wrong one gets the same form, naming the item.
        {"vault_adopt_roots",
         {{"paths", {"/a", 5}}},
         "invalid args `paths` for command `vault_adopt_roots`: invalid type: integer `5`, "
         "expected a string"},
        {"vault_adopt_roots",
         {{"paths", {"/a", {{"k", "v"}}}}},
         "invalid args `paths` for command `vault_adopt_roots`: invalid type: map, expected a "
         "string"},
    };
    for (const auto& c : cases) {
        auto out = call(table, c.name, c.args);
        EXPECT_TRUE(out.found);
        ASSERT_FALSE(out.reply.ok()) << c.name;
        EXPECT_EQ(out.reply.error(), c.error);
    }
}

TEST(Dispatcher, optional_null_means_not_given_and_values_pass_through) {
    auto table = sample_table();
    auto absent = call(table, "vault_choose_root", {{"title", "t"}, {"startAt", nullptr}});
    ASSERT_TRUE(absent.reply.ok());
    EXPECT_TRUE(absent.reply.value().is_null());
    auto given = call(table, "vault_choose_root", {{"title", "t"}, {"startAt", "/x"}});
    ASSERT_TRUE(given.reply.ok());
    EXPECT_EQ(given.reply.value(), "/x");
    auto main = call(table, "app_set_window_opacity", {{"opacity", 0.85}});
    ASSERT_TRUE(main.reply.ok());
    EXPECT_EQ(main.reply.value(), 0.85);
}

TEST(Dispatcher, a_count_is_a_whole_number_from_zero_up_in_any_json_form) {
    auto table = sample_table();
    const std::pair<Json, Json> taken[] = {
        {Json(nullptr), Json(nullptr)},
        {Json(0), Json(0u)},
        {Json(-0.0), Json(0u)},
        {Json(2000), Json(2000u)},
        {Json::parse("1e3"), Json(1000u)},
        {Json::parse("18446744073709551615"), Json(18446744073709551615u)},
    };
    for (const auto& [given, answer] : taken) {
        auto out = call(table, "take_count", {{"count", given}});
        ASSERT_TRUE(out.reply.ok()) << given << ": " << out.reply.error();
        EXPECT_EQ(out.reply.value(), answer) << given;
    }
    EXPECT_TRUE(call(table, "take_count", Json::object()).reply.value().is_null());
    for (const Json& given :
         {Json(-1), Json(1.5), Json("2"), Json(true), Json(9007199254740992.0), Json(-1e300)}) {
        auto out = call(table, "take_count", {{"count", given}});
        ASSERT_FALSE(out.reply.ok()) << given;
        EXPECT_TRUE(out.reply.error().starts_with(
            "invalid args `count` for command `take_count`: invalid type: "))
            << out.reply.error();
        EXPECT_TRUE(out.reply.error().ends_with(", expected a whole number from 0 up"))
            << out.reply.error();
    }
}

TEST(Dispatcher, a_throwing_body_still_gets_one_reply) {
    auto table = sample_table();
    auto out = call(table, "boom", Json::object());
    ASSERT_FALSE(out.reply.ok());
    EXPECT_EQ(out.reply.error(), "boom failed: kaput");
}

TEST(Dispatcher, concurrent_calls_are_all_answered) {
    auto table = sample_table();
    std::vector<std::future<pm::Result<Json>>> replies;
    std::vector<std::shared_ptr<std::promise<pm::Result<Json>>>> promises;
    for (int i = 0; i < 32; ++i) {
        auto p = std::make_shared<std::promise<pm::Result<Json>>>();
        replies.push_back(p->get_future());
        commands::dispatch(table, "vault_ensure", {{"rootPath", std::to_string(i)}}, {},
                           [p](pm::Result<Json> r) { p->set_value(std::move(r)); });
        promises.push_back(p);
    }
    for (int i = 0; i < 32; ++i) EXPECT_EQ(replies[i].get().value(), std::to_string(i));
}

TEST(Dispatcher, a_written_answer_reaches_the_reply_as_it_stands) {
    commands::Table table;
    const std::string written = R"({"b":"caf\u00e9 \"x\"","a":[1,{}]})";
    table.add({"written", commands::Mode::Task,
               [&](const commands::Args&, commands::CallContext&) -> pm::Result<commands::Answer> {
                   return commands::Answer::written(written);
               }});
    table.add({"value", commands::Mode::Main,
               [](const commands::Args&, commands::CallContext&) -> pm::Result<Json> {
                   return Json{{"b", "x"}, {"a", 1}};
               }});
    auto page_text = [&](const std::string& name) {
        std::promise<std::string> text;
        commands::dispatch(table, name, Json::object(), {}, [&](pm::Result<commands::Answer> r) {
            text.set_value(commands::reply_text(r));
        });
        return text.get_future().get();
    };
    EXPECT_EQ(page_text("written"), R"({"ok":true,"value":)" + written + "}");
    EXPECT_EQ(page_text("value"), R"({"ok":true,"value":{"b":"x","a":1}})");
    EXPECT_EQ(page_text("nope"), R"({"error":"Command nope not found","ok":false})");
    // Callers that look inside get the value it stands for.
    auto read_back = call(table, "written", Json::object());
    ASSERT_TRUE(read_back.reply.ok());
    EXPECT_EQ(read_back.reply.value(), Json::parse(written));
}

TEST(Dispatcher, an_answers_texts_are_its_last_field_or_follow_the_reply_on_their_own_line) {
    const std::string written = R"({"files":[{"contentAt":[0,5]},{"contentAt":[5,4]}]})";
    const std::string texts = "line\n\"q\"x";  // a line break and quotes, as task files hold
    const std::string inside =
        R"({"files":[{"contentAt":[0,5]},{"contentAt":[5,4]}],"texts":"line\n\"q\"x"})";
    struct Case {
        const char* name;
        std::string texts;
        commands::Texts placement;
        std::string reply;
    };
    const Case cases[] = {
        {"inside", texts, commands::Texts::Inside, R"({"ok":true,"value":)" + inside + "}"},
        {"after", texts, commands::Texts::After,
         R"({"ok":true,"value":)" + written + "}\n" + texts},
        {"none inside", "", commands::Texts::Inside, R"({"ok":true,"value":)" + written + "}"},
        {"none after", "", commands::Texts::After, R"({"ok":true,"value":)" + written + "}"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(commands::reply_text(commands::Answer::written(written, c.texts), c.placement),
                  c.reply)
            << c.name;
    }
    // Callers that look inside get the texts as the value's field.
    EXPECT_EQ(commands::Answer::written(written, texts).value(), Json::parse(inside));
    // A failure has no texts to carry.
    EXPECT_EQ(commands::reply_text(pm::err("gone"), commands::Texts::After),
              R"({"error":"gone","ok":false})");
}

TEST(CommandTable, holds_the_window_and_log_commands) {
    const auto& table = commands::table();
    for (const char* name :
         {"app_quit", "app_minimize_window", "app_close_window", "app_toggle_maximize_window",
          "app_window_maximized", "app_window_visible", "app_start_window_drag",
          "app_set_window_opacity", "app_log_renderer_error", "app_open_log_folder"}) {
        EXPECT_NE(table.find(name), nullptr) << name;
    }
}

namespace {

// `[[[...]]]` nested `depth` deep, built without recursion.
nlohmann::json nested(std::size_t depth) {
    std::string text(depth, '[');
    text.append(depth, ']');
    return nlohmann::json::parse(text);
}

}  // namespace

TEST(CallArguments, nesting_past_the_limit_is_refused_before_any_conversion) {
    struct Case {
        std::size_t depth;  // of the value under the key, the arguments object adding one
        bool accepted;
    };
    for (const Case& c : {Case{1, true}, Case{commands::MAX_ARGUMENT_DEPTH - 1, true},
                          Case{commands::MAX_ARGUMENT_DEPTH, false}, Case{1'000'000, false}}) {
        nlohmann::json args = nlohmann::json::object();
        args["paths"] = nested(c.depth);
        auto out = commands::call_arguments("vault_adopt_roots", args);
        ASSERT_EQ(out.ok(), c.accepted) << c.depth;
        if (c.accepted) {
            EXPECT_EQ(out.value(), Json(args)) << c.depth;
        } else {
            EXPECT_EQ(out.error(),
                      "invalid args for command `vault_adopt_roots`: the arguments are nested "
                      "more than 512 levels deep");
        }
    }
    // Wide is not deep: many items side by side pass.
    nlohmann::json wide = {{"paths", nlohmann::json::array()}};
    for (int i = 0; i < 10'000; ++i) wide["paths"].push_back(nested(3));
    EXPECT_TRUE(commands::call_arguments("vault_adopt_roots", wide).ok());
}
