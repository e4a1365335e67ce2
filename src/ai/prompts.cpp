/*
 * Holds the prompt texts and JSON schemas for four kinds of model request, and assembles the
 * requests from them. Each text is a constant exposed through a function that returns one shared
 * string. For the two classification kinds the caller first fills a template with
 * classification_prompt or atomize_prompt, then hands the result to ModelRequest::classification.
 * The local judge and split requests are built in one call each. The key names in the texts, the
 * schemas and the parsers of ai::parsing must agree, so a renamed key has to change in all three.
 */
#include "ai/prompts.h"

#include <initializer_list>
#include <utility>

#include "ai/text.h"

namespace ai::parsing {

namespace {

// The constants use line feeds only; the pass over CR LF keeps that true should an
// editor ever save this file with Windows line ends.
std::string from_constant(std::string_view constant) {
    return text::replace_all(constant, "\r\n", "\n");
}

// The numbers 1 to 4 are the ones quadrant_of accepts, so a new meaning or range here needs the
// same change there. The closing line feed stays in the request, while the local instructions are
// trimmed before use.
constexpr std::string_view SYSTEM_INSTRUCTION =
    "You extract actionable personal tasks from rough captures and classify them into the "
    "Priomark matrix. Return only valid JSON. Do not include markdown, prose, or extra keys. "
    "Quadrants: 1=urgent and important, 2=not urgent and important, 3=urgent and not "
    "important, 4=not urgent and not important.\n";

// Goes with the template that leaves finding the tasks to the model. Its quadrant wording repeats
// SYSTEM_INSTRUCTION and must stay in step with it, or the two modes would sort by different
// rules.
constexpr std::string_view ATOMIZE_SYSTEM_INSTRUCTION =
    "You extract actionable personal tasks from rough, unsegmented captures and classify them "
    "into the Priomark matrix. The capture has not been split into tasks for you; finding the "
    "boundaries is part of the job. Quote the exact source words for each task. Return only "
    "valid JSON. Do not include markdown, prose, or extra keys. Quadrants: 1=urgent and "
    "important, 2=not urgent and important, 3=urgent and not important, 4=not urgent and not "
    "important.\n";

// States no quadrant numbers, because the local judge is asked for two yes-or-no answers instead
// of a quadrant.
constexpr std::string_view LOCAL_JUDGE_INSTRUCTION =
    "You sort tasks on the Priomark matrix. Answer with JSON only.\n";

constexpr std::string_view LOCAL_SPLIT_INSTRUCTION =
    "You split a messy note into separate tasks. Answer with JSON only.\n";

// {today}, {urgentThrough} and {tasks} are filled by local_judge_request; {urgentThrough} occurs
// several times, and every place must get the same day. The text fixes the window at 3 days while
// the last day comes from the caller, so the two have to agree. The names important and urgent are
// also the keys that the schema requires and parse_judge_items reads.
constexpr std::string_view LOCAL_JUDGE_TEMPLATE =
    R"(Today is {today}. A task is urgent when it is due within the next 3 days, that is from now until {urgentThrough}.

Answer two questions for each task:
- important: Does the task matter for health, money, legal duties, work or school, family, or long-term goals? Chores, errands, shopping and small logistics are not important, and booking, packing or buying things for an important event is still an errand.
- urgent: Is it due within the next 3 days (in minutes or hours, shortly, today, tomorrow, or any day up to {urgentThrough}), or must it happen now or as soon as possible? Only a task with no timeframe, or one later than {urgentThrough}, is not urgent.

Examples:
- "Book a meeting room for the board review today": important false, urgent true
- "Finish the slides for the board review today": important true, urgent true
- "Join the weekly team call today": important false, urgent true
- "Replace the beeping smoke alarm battery today": important true, urgent true
- "Cancel the gym membership I never use": important true, urgent false
- "Renew the car insurance next month": important true, urgent false
- "Pack a charger for tomorrow's trip": important false, urgent true
- "Have a shower in a few minutes": important false, urgent true
- "Reply to the newsletter emails some time": important false, urgent false

Tasks:
{tasks}
)";

// The braces of the example JSON do no harm, since the exact text {input} is what gets replaced.
// The example shows the two keys parse_split_items reads, and a time word shared by two tasks:
// "tomorrow" stands in front of both the bill and the slides. In this and the other raw strings, a
// closing parenthesis directly followed by a double quote would end the literal early.
constexpr std::string_view LOCAL_SPLIT_TEMPLATE =
    R"(List every separate thing the person needs to do in the note below.

Rules:
- One task per action: "pay the bill and send Kivra the slides" is two tasks.
- A list of things to buy or pack is one task.
- sourceText holds the note's words for the task. When a time phrase such as "tomorrow" covers several tasks, put it in front of each of them.
- title holds the person's own words without filler such as "I need to" and without the time words. Keep details such as what to buy or whom it is for.
- Skip greetings, feelings and comments.

Example note:
tomorrow i need to pay the electricity bill and send kivra the slides she is waiting for and at some point buy milk eggs and bread oh and also plan next years budget

Example answer:
{"items":[{"sourceText":"tomorrow pay the electricity bill","title":"Pay the electricity bill"},{"sourceText":"tomorrow send kivra the slides she is waiting for","title":"Send Kivra the slides she is waiting for"},{"sourceText":"at some point buy milk eggs and bread","title":"Buy milk, eggs and bread"},{"sourceText":"plan next years budget","title":"Plan next year's budget"}]}

Note:
{input}
)";

// Expects a capture already split into numbered lines, one task each, and asks for the number back
// as sourceId, which ties an item to its line without quoting it. The example pairs five lines
// with five items, numbered 1 to 5; keep them matched when editing, because the rules ask for
// exactly one item per line. The 0.0 in the final shape only shows the type of the field.
constexpr std::string_view CLASSIFICATION_PROMPT_TEMPLATE =
    R"(Convert the numbered candidate captures below into clean Priomark tasks.

Rules:
- The capture is already split into numbered candidate tasks. Each candidate is already one atomic task; never combine it with its neighbour.
- A shared list of objects, such as groceries or packing items, stays inside its task.
- Preserve the schedule meaning but keep the title concise; the app keeps the source text.
- Return exactly one item for every numbered candidate line.
- Copy each candidate's number into sourceId. Do not skip, merge, reorder or invent values.
- Rewrite vague speech into a concise title that starts with the action, without filler such as "I should", "deal with", "probably", "at some point" or "do something about".
- Keep useful details: the person, the object, the deadline, an outside dependency or a decision.
- Do not invent tasks.

Quadrants:
- 1, urgent and important: deadlines, an active health risk, a client, vendor or blocker, a legal, financial or administrative obligation due soon.
- 2, important but not urgent: planning, prevention, comparison, decisions, check-ups, maintenance, health or administrative follow-up without a near deadline.
- 3, urgent but not important: quick replies, pickups, hand-offs, coordination driven mostly by someone waiting.
- 4, neither urgent nor important: low-value clean-up, annoyances, optional tidying, distractions.

Corrections:
- A delay alone never makes a task urgent. Urgency needs today, tomorrow or as soon as possible, a meeting or deadline, someone waiting, a late fee, an active blocker or an immediate risk.
- Logistics and coordination stay in quadrant 3 even when time-bound: sending directions, forwarding a room code, coordinating a package pickup, printing an agenda, routine scheduling replies, routine customer emails.
- Booking a doctor, dentist or check-up without an immediate symptom or deadline is quadrant 2.

Example capture:
1. that rent document the landlord asked about
2. sorting the kitchen cabinet is getting kind of annoying
3. message ulvo about the weekend she's waiting on me
4. compare internet plans the bill feels way too high
5. the washing machine makes a strange noise

Example JSON:
{"items":[{"sourceId":1,"title":"Send the rent document to the landlord","quadrant":1,"confidence":0.86,"reason":"An outside obligation that needs handling soon."},{"sourceId":2,"title":"Sort the kitchen cabinet","quadrant":4,"confidence":0.78,"reason":"Low-value clean-up without urgency."},{"sourceId":3,"title":"Message Ulvo about the weekend plan","quadrant":3,"confidence":0.82,"reason":"Someone is waiting for a quick coordination reply."},{"sourceId":4,"title":"Compare internet plans and decide whether to switch","quadrant":2,"confidence":0.82,"reason":"An important cost decision that is not urgent."},{"sourceId":5,"title":"Check the washing machine noise and plan a repair if needed","quadrant":2,"confidence":0.76,"reason":"Preventive maintenance that can be scheduled."}]}

Return this exact JSON shape:
{"items":[{"sourceId":1,"title":"Task title","quadrant":1,"confidence":0.0,"reason":"brief reason"}]}

Capture:
{input}
)";

// Here the model finds the task boundaries itself, so sourceText, not a line number, ties an item
// to the capture, and sourceId merely counts the items from 1. Importance and urgency are decided
// separately and then mapped to a quadrant. The anchors follow from the rules: "return the library
// books tomorrow" is urgent because of tomorrow and not important because it is a routine return,
// which gives 3. When a rule changes, check the anchors against it. A sourceText longer than 500
// characters is cut when the answer is parsed.
constexpr std::string_view ATOMIZE_PROMPT_TEMPLATE =
    R"(Find every actionable personal task in the capture below, then classify each one. The capture is raw and unsegmented: it may read like speech, may run tasks together without punctuation and may mix languages.

Segmentation rules:
- Return one item per distinct actionable task, also when two tasks are joined by "and", a comma or nothing at all.
- Two different verbs on two different objects are two tasks, even under one time phrase. They stay together only when the second verb has no object of its own or both name one outcome (such as washing and drying the bedding).
- sourceText is the exact substring of the capture that the task came from, copied verbatim. Never paraphrase, translate or tidy it.
- No sourceText covers two tasks, and no task is split over two items.
- sourceText starts at the first word that belongs to the task, leading time, date or day words included, and keeps that timing even though the title drops it.
- A time phrase that governs several tasks is repeated in each of their source texts, so that each task carries its own timing.
- Ignore greetings, filler and commentary.
- Order the items as in the capture; sourceId counts from 1.
- Write the title in the language in which the task was said, never translated. Keep it short, leave out the timing, and do not copy the span.

Decide two things independently for each task, yes or no.

Urgent is yes only when the candidate itself gives at least one strong near-term signal:
- an active outage, a severe symptom or an immediate safety risk, or words such as now, immediately or as soon as possible;
- an explicit deadline, cut-off, last day, overdue state, penalty or late fee, or an action required today or tomorrow;
- a core client, work, school, health, legal or financial commitment required within roughly three days;
- another person explicitly waiting, or an immediate blocker;
- a fixed appointment or event today or tomorrow that the user must attend or prepare for.
Urgent is no when the only evidence is a chosen day later than tomorrow, a future date, this week, next week, the weekend or the end of the month; that the task was ignored, delayed or postponed; or a routine pickup, booking, errand, reply or appointment without a cut-off, a waiting person, an active risk or a near-term consequence.
When it is unclear whether a time is a deadline or only a schedule, answer not urgent with lower confidence. Today, tonight and tomorrow are always near-term: a commitment on one of those days is urgent, and a named clock time on one of them is a commitment.

Important is yes for:
- health, medication, safety, legal duties, financial obligations, taxes, insurance or avoiding a stated loss of money;
- a core work or school deliverable, an active incident, an exam, an interview, or a client or vendor obligation;
- prevention or maintenance with a meaningful risk to property, data or a service;
- a meaningful family or relationship responsibility;
- strategic planning or long-term goals.
Important is no by default for:
- ordinary shopping, cooking, laundry, cleaning, tidying, grooming, leisure and optional organisation;
- low-stakes logistics and coordination: routine pickups, returns, hand-offs, room booking, directions, replies to invitations, event supplies;
- simple event preparation such as packing common items or charging equipment, unless the source states a consequence;
- distractions and cosmetic digital clean-up.
When a task fits both lists, the important list wins: packing medication is health, checking a bank account is a financial obligation, calling a parent is a family responsibility.
Never infer importance from a task being scheduled, useful, work-related, an appointment or tied to another person. Judge a task by the action it asks for, not by the occasion it serves: booking, reserving, ordering, packing, forwarding, dropping off and returning stay not important even when the event behind them matters. Attending a routine recurring meeting is not important by itself.

Quadrant mapping:
- important and urgent: 1
- important and not urgent: 2
- not important and urgent: 3
- not important and not urgent: 4

Calibration anchors:
- "vacuum the hallway on wednesday evening": 4
- "pay the electricity bill on thursday evening": 2, or 1 when the source says it is due or a fee is imminent
- "return the library books tomorrow": 3
- "routine dentist check-up next month": 2, against "call the doctor now about chest pain": 1
- "send the room code to the visitor who is waiting": 3
- "book a room for friday's retrospective": 3
- "order snacks or pack a laptop for the workshop this week or tomorrow": 3
- "forward the receipt to the accountant by thursday": 3
- "finish the client proposal before five today": 1
- "pay the insurance premium, last day is friday": 1, against "compare insurance quotes by the end of the month": 2

Confidence and reason:
- 0.90 or more only when both decisions have explicit, clear evidence.
- 0.70 to 0.85 when one decision needs a reasonable inference.
- 0.65 or less when the schedule-or-deadline question or the importance is genuinely ambiguous.
- The reason follows the pattern "Important: yes/no — brief evidence. Urgent: yes/no — brief evidence." with no step-by-step analysis.

Before answering, check that every sourceText is an exact substring of the capture, that no two items overlap and that every quadrant is 1 to 4.

Return only this JSON shape, with no markdown and no extra keys:
{"items":[{"sourceId":1,"sourceText":"exact words from the capture","title":"Task title","quadrant":1,"confidence":0.0,"reason":"Important: yes/no — brief evidence. Urgent: yes/no — brief evidence."}]}

Capture:
{input}
)";

// Builds the schema shared by all requests: an object with one required `items` array, whose
// entries are objects with the given fields. Each pair is a field name and its JSON Schema type,
// and every field listed becomes required. That matches items_of, which looks for the list under
// `items`.
Json schema_with(std::initializer_list<std::pair<const char*, const char*>> fields) {
    Json properties = Json::object();
    Json required = Json::array();
    for (const auto& [name, type] : fields) {
        // With nlohmann, a braced list of pairs that each start with a string becomes an object,
        // so ("title", "string") adds "title": {"type": "string"}.
        properties[name] = Json{{"type", type}};
        required.push_back(name);
    }
    Json item = {{"type", "object"}, {"properties", properties}, {"required", required}};
    Json items = {{"type", "array"}, {"items", item}};
    // Json::array states outright that `required` is a list of names, instead of leaving the
    // library to infer the kind of value from the braces.
    return {{"type", "object"},
            {"properties", Json{{"items", items}}},
            {"required", Json::array({"items"})}};
}

}  // namespace

// Defines a function that converts its constant on the first call and returns the same string from
// then on. A static local is initialized once even when several threads call at the same time, and
// the reference stays valid until the program's statics are destroyed. It also avoids depending on
// the order in which globals of different source files are set up.
#define PRIOMARK_PROMPT(name, constant)                           \
    const std::string& name() {                                   \
        static const std::string value = from_constant(constant); \
        return value;                                             \
    }

// The public names carry the AI_ prefix and the constants do not, so function and constant can
// live side by side in this namespace.
PRIOMARK_PROMPT(AI_SYSTEM_INSTRUCTION, SYSTEM_INSTRUCTION)
PRIOMARK_PROMPT(AI_CLASSIFICATION_PROMPT_TEMPLATE, CLASSIFICATION_PROMPT_TEMPLATE)
PRIOMARK_PROMPT(AI_ATOMIZE_SYSTEM_INSTRUCTION, ATOMIZE_SYSTEM_INSTRUCTION)
PRIOMARK_PROMPT(AI_ATOMIZE_PROMPT_TEMPLATE, ATOMIZE_PROMPT_TEMPLATE)
PRIOMARK_PROMPT(AI_LOCAL_SPLIT_INSTRUCTION, LOCAL_SPLIT_INSTRUCTION)
PRIOMARK_PROMPT(AI_LOCAL_SPLIT_TEMPLATE, LOCAL_SPLIT_TEMPLATE)
PRIOMARK_PROMPT(AI_LOCAL_JUDGE_INSTRUCTION, LOCAL_JUDGE_INSTRUCTION)
PRIOMARK_PROMPT(AI_LOCAL_JUDGE_TEMPLATE, LOCAL_JUDGE_TEMPLATE)

#undef PRIOMARK_PROMPT

Json classification_json_schema() {
    // Has no sourceText, since the numbered lines are already known to the caller and sourceId
    // points back to them. The schema requires all five fields, yet parse_items still copes when a
    // model leaves out some of them.
    return schema_with({{"sourceId", "integer"},
                        {"title", "string"},
                        {"quadrant", "integer"},
                        {"confidence", "number"},
                        {"reason", "string"}});
}

Json atomize_json_schema() {
    // The same fields as the numbered kind plus sourceText, which the atomize template asks the
    // model to copy verbatim.
    return schema_with({{"sourceId", "integer"},
                        {"sourceText", "string"},
                        {"title", "string"},
                        {"quadrant", "integer"},
                        {"confidence", "number"},
                        {"reason", "string"}});
}

// `prompt` must already be filled in and must come from the builder that matches the flag:
// atomize_prompt for true, classification_prompt for false. With a mismatch, the template and the
// schema would disagree about sourceText.
ModelRequest ModelRequest::classification(std::string prompt, bool atomize) {
    ModelRequest request;
    request.prompt = std::move(prompt);
    // Instruction and schema are chosen by the same flag so that they cannot drift apart.
    // max_tokens is not set here, unlike in the two local requests.
    request.system_instruction =
        atomize ? AI_ATOMIZE_SYSTEM_INSTRUCTION() : AI_SYSTEM_INSTRUCTION();
    request.json_schema = atomize ? atomize_json_schema() : classification_json_schema();
    request.schema_name = CLASSIFICATION_SCHEMA_NAME;
    return request;
}

// Inserts the capture as it is given. The numbering that the template speaks of has to be in the
// text already, for example "1. call the bank".
std::string classification_prompt(std::string_view capture) {
    return text::replace_all(AI_CLASSIFICATION_PROMPT_TEMPLATE(), "{input}", capture);
}

// Takes the raw capture without line numbers; the model is told to quote it word for word, so any
// change made to the text beforehand shows up in the returned sourceText.
std::string atomize_prompt(std::string_view capture) {
    return text::replace_all(AI_ATOMIZE_PROMPT_TEMPLATE(), "{input}", capture);
}

namespace {

// The date is set into running sentences of the prompt, so it has to be a single short line. It is
// not parsed as a date: any wording that fits passes, such as "Thursday 5 June". Length is counted
// in characters, not bytes.
bool usable_date(std::string_view date) {
    return !date.empty() && date.find('\n') == std::string_view::npos &&
           text::chars(date) <= JUDGE_DATE_MAX_CHARS;
}

}  // namespace

// Checks its input before building anything and reports the first problem found: no tasks, too
// many lines, too much text, then unusable dates. The answer to this request is meant for
// parse_judge_items.
pm::Result<ModelRequest> local_judge_request(std::string_view tasks, std::string_view today,
                                             std::string_view urgent_through) {
    std::string_view trimmed = text::trim(tasks);
    if (trimmed.empty()) return pm::err("There are no tasks to sort.");
    std::size_t lines = 1;
    // The comparison adds 0 or 1, so "a\nb\nc" holds two line feeds and counts as 3 lines.
    // Trimming came first, so line feeds at the ends do not count, but a blank line between tasks
    // does, unlike in normalize_capture.
    for (char c : trimmed) lines += c == '\n';
    if (lines > JUDGE_MAX_LINES) {
        return pm::err("Sort at most " + std::to_string(JUDGE_MAX_LINES) + " tasks at once.");
    }
    if (text::chars(trimmed) > JUDGE_MAX_CHARS) {
        return pm::err("The tasks to sort must stay under " + std::to_string(JUDGE_MAX_CHARS) +
                       " characters.");
    }
    std::string_view day = text::trim(today);
    std::string_view through = text::trim(urgent_through);
    // Both dates are trimmed first, so one made of white space alone is refused as empty, and a
    // line feed at either end does no harm.
    if (!usable_date(day) || !usable_date(through)) {
        return pm::err("Sorting needs today's date and the last urgent day.");
    }
    ModelRequest request;
    request.system_instruction = text::trim(AI_LOCAL_JUDGE_INSTRUCTION());
    // The dates go in first and the tasks last. A task that happens to contain the text {today} or
    // {urgentThrough} is therefore passed on as written instead of being filled in.
    std::string prompt = text::replace_all(AI_LOCAL_JUDGE_TEMPLATE(), "{today}", day);
    prompt = text::replace_all(prompt, "{urgentThrough}", through);
    request.prompt = text::replace_all(prompt, "{tasks}", trimmed);
    // The id lets each judgement be matched to its task whatever order the model answers in.
    // parse_judge_items accepts ids from 1 to 65535, so tasks numbered from 0 would lose their
    // first answer.
    request.json_schema =
        schema_with({{"id", "integer"}, {"important", "boolean"}, {"urgent", "boolean"}});
    // Half of what the split request gets: a judgement is a number and two booleans, while a split
    // item carries two pieces of text.
    request.max_tokens = 1500;
    request.schema_name = JUDGEMENT_SCHEMA_NAME;
    return request;
}

// Does no checking and cannot fail, unlike local_judge_request: an empty note yields a request
// whose note section is empty, and no length limit is applied. A caller that needs either check
// has to make it first.
ModelRequest local_split_request(std::string_view note) {
    ModelRequest request;
    request.system_instruction = text::trim(AI_LOCAL_SPLIT_INSTRUCTION());
    request.prompt = text::replace_all(AI_LOCAL_SPLIT_TEMPLATE(), "{input}", note);
    // parse_split_items drops an entry without sourceText but rebuilds a missing title from it, so
    // sourceText is the field that must not be lost here.
    request.json_schema = schema_with({{"sourceText", "string"}, {"title", "string"}});
    request.max_tokens = 3000;
    request.schema_name = SPLIT_SCHEMA_NAME;
    return request;
}

}  // namespace ai::parsing
