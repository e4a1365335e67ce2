// Benchmark of a large answer on its way to the page: a folder's read of 5,000 task files
// (about 4.5 MB) handed to a page through the script-message reply, as the app hands it,
// timed by the page's clock from its call to the answer it can read, and then its
// JSON.parse. The same answer is sent as written (UTF-8) and as ASCII with \u escapes, for
// an all-ASCII folder, for one with a single character past ASCII and for one whose every
// file holds a line of Cyrillic and an emoji. Each figure is the median of 7 calls after
// one unmeasured call.
//
// Usage: xvfb-run -a dbus-run-session -- build/bridge_reply
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "commands/dispatcher.h"
#include "core/json_text.h"
#include "vault/read.h"

namespace {

constexpr int FILES = 5000;
constexpr int CALLS = 8;

std::map<std::string, std::string> ANSWERS;
std::vector<std::string> ORDER;

std::string answer_text(const vault::NativeTaskFiles& files) {
    return commands::reply_text(commands::Answer::written(vault::to_json_text(files)));
}

void build_answers() {
    vault::NativeTaskFiles files;
    for (int i = 0; i < FILES; ++i) {
        std::string text = "---\nid: task-" + std::to_string(i) + "\ntitle: Task number " +
                           std::to_string(i) + "\ndue_time: \"12:30\"\nquadrant: 2\n---\n";
        while (text.size() < 900)
            text += "Some notes about the task, line " + std::to_string(i) + ".\n";
        files.files.push_back({"Tasks/active/task-" + std::to_string(i) + ".md", text,
                               1700000000000u + i, vault::sha256_hex(text)});
    }
    auto one = files;
    one.files[FILES / 2].content += "caf\xC3\xA9\n";
    auto cyrillic = files;
    for (auto& file : cyrillic.files) {
        file.content +=
            "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE2\x80\x94 "
            "\xD0\xB7\xD0\xB0\xD0\xB4\xD0\xB0\xD1\x87\xD0\xB0 \xF0\x9F\x98\x80\n";
    }
    for (const auto& [name, record] : {std::pair{"all ASCII", &files},
                                       {"one character past ASCII", &one},
                                       {"a line of Cyrillic per file", &cyrillic}}) {
        std::string text = answer_text(*record);
        ORDER.push_back(std::string(name) + ", as written");
        ANSWERS[ORDER.back()] = text;
        ORDER.push_back(std::string(name) + ", escaped to ASCII");
        ANSWERS[ORDER.back()] = json_text::ascii_only(text);
    }
}

constexpr const char* PAGE = R"HTML(<!doctype html><meta charset=utf-8><script>
async function run(kinds) {
  const channel = window.webkit.messageHandlers.bench;
  const report = [];
  for (const kind of kinds) {
    const answer = [], parse = [];
    for (let i = 0; i < CALLS; i++) {
      const started = performance.now();
      const raw = await channel.postMessage(kind);
      const got = performance.now();
      JSON.parse(raw);
      if (i > 0) { answer.push(got - started); parse.push(performance.now() - got); }
    }
    const median = (v) => v.sort((a, b) => a - b)[v.length >> 1];
    report.push({ kind, answer: median(answer), parse: median(parse) });
  }
  await channel.postMessage("report:" + JSON.stringify(report));
}
</script>)HTML";

gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                    gpointer) {
    char* raw = jsc_value_to_string(value);
    std::string kind = raw;
    g_free(raw);
    if (kind.rfind("report:", 0) == 0) {
        auto report = nlohmann::json::parse(kind.substr(7));
        std::printf("a folder's read of %d task files through the page's bridge (ms, page clock)\n",
                    FILES);
        double base = 0, worst_written = 0, worst_escaped = 0;
        for (const auto& row : report) {
            std::string name = row["kind"];
            double answer = row["answer"];
            std::printf("  %-48s %4.1f MB  answer %6.1f  JSON.parse %5.1f\n", name.c_str(),
                        ANSWERS[name].size() / 1e6, answer, row["parse"].get<double>());
            if (name == ORDER[0]) base = answer;
            if (name.find("as written") != std::string::npos)
                worst_written = std::max(worst_written, answer);
            if (name.find("escaped") != std::string::npos)
                worst_escaped = std::max(worst_escaped, answer);
        }
        std::printf(
            "bridge reply: slowest answer %.2fx the all-ASCII one as written, %.2fx escaped to "
            "ASCII\n",
            worst_written / base, worst_escaped / base);
        std::fflush(stdout);
        std::exit(0);
    }
    // As the app does: the text handed over as bytes, made a string on the main thread.
    const std::string& text = ANSWERS[kind];
    GBytes* bytes = g_bytes_new_static(text.data(), text.size());
    JSCValue* answer = jsc_value_new_string_from_bytes(jsc_value_get_context(value), bytes);
    g_bytes_unref(bytes);
    webkit_script_message_reply_return_value(reply, answer);
    g_object_unref(answer);
    return TRUE;
}

void on_loaded(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    std::string script =
        "const CALLS = " + std::to_string(CALLS) + "; run(" + nlohmann::json(ORDER).dump() + ")";
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1, nullptr, nullptr, nullptr,
                                        nullptr, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    build_answers();
    gtk_init(&argc, &argv);
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::bench", G_CALLBACK(on_message),
                     nullptr);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "bench",
                                                                           nullptr);
    auto* view = WEBKIT_WEB_VIEW(
        g_object_new(WEBKIT_TYPE_WEB_VIEW, "user-content-manager", content, nullptr));
    g_signal_connect(view, "load-changed", G_CALLBACK(on_loaded), nullptr);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    webkit_web_view_load_html(view, PAGE, "http://localhost/");
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
