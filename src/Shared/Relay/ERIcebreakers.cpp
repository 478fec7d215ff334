#include "Shared/Relay/ERIcebreakers.h"

#include <array>
#include <string>

#include "Shared/Relay/ERJSCoercions.h"
#include "Shared/Relay/ERLang.h"

namespace qv::relay {

namespace {

// One starter: a topic and a prompt of up to three parts around the filled-in text.
struct Starter {
  enum class Fill { none, question, talk };
  std::string_view topic;
  std::string_view before;
  Fill fill = Fill::none;
  std::string_view after;
};

struct LanguageSet {
  std::string_view lang;
  std::array<Starter, 3> starters;
};

using F = Starter::Fill;

constexpr std::array<LanguageSet, 9> kSets = {{
    {"en",
     {{{"Your question", "What made you curious about “", F::question, "”?"},
       {"The talk", "What's one idea from “", F::talk, "” you'd actually try this month?"},
       {"Real world", "Where have you run into this problem in your own work or life?", F::none, ""}}}},
    {"cs",
     {{{"Vaše otázka", "Proč vás zajímá „", F::question, "“?"},
       {"Přednáška", "Kterou myšlenku z „", F::talk, "“ byste tento měsíc opravdu vyzkoušeli?"},
       {"Praxe", "Kde jste na tenhle problém narazili vy sami?", F::none, ""}}}},
    {"de",
     {{{"Deine Frage", "Was hat dich an „", F::question, "“ neugierig gemacht?"},
       {"Der Vortrag", "Welche Idee aus „", F::talk, "“ würdest du diesen Monat ausprobieren?"},
       {"Praxis", "Wo bist du selbst schon auf dieses Problem gestoßen?", F::none, ""}}}},
    {"es",
     {{{"Tu pregunta", "¿Qué te llevó a preguntar “", F::question, "”?"},
       {"La charla", "¿Qué idea de “", F::talk, "” probarías este mes?"},
       {"En la práctica", "¿Dónde te has encontrado con este problema?", F::none, ""}}}},
    {"fr",
     {{{"Ta question", "Qu'est-ce qui t'a donné envie de demander « ", F::question, " » ?"},
       {"La conférence", "Quelle idée de « ", F::talk, " » essaierais-tu ce mois-ci ?"},
       {"En pratique", "Où as-tu déjà rencontré ce problème ?", F::none, ""}}}},
    {"th",
     {{{"คำถามของคุณ", "อะไรทำให้คุณสนใจเรื่อง “", F::question, "”?"},
       {"ทอล์กนี้", "ไอเดียไหนจาก “", F::talk, "” ที่คุณอยากลองทำจริง ๆ ในเดือนนี้?"},
       {"ชีวิตจริง", "คุณเคยเจอปัญหานี้ในงานหรือชีวิตของคุณตอนไหนบ้าง?", F::none, ""}}}},
    {"ja",
     {{{"あなたの質問", "「", F::question, "」に興味を持ったきっかけは？"},
       {"今日のトーク", "「", F::talk, "」の中で、今月さっそく試したいアイデアは？"},
       {"実体験", "この問題に実際に出会ったのはどんな場面でしたか？", F::none, ""}}}},
    {"zh",
     {{{"你的问题", "是什么让你对“", F::question, "”感兴趣？"},
       {"这场分享", "“", F::talk, "”里有哪个想法你这个月就想试试？"},
       {"真实经历", "你在工作或生活中哪里遇到过这个问题？", F::none, ""}}}},
    {"uk",
     {{{"Твоє питання", "Що зацікавило тебе в «", F::question, "»?"},
       {"Доповідь", "Яку ідею з «", F::talk, "» ти спробуєш цього місяця?"},
       {"Практика", "Де ти сам стикався з цією проблемою?", F::none, ""}}}},
}};

const LanguageSet* setFor(std::string_view lang) {
  for (const LanguageSet& s : kSets)
    if (s.lang == lang) return &s;
  return nullptr;
}

}  // namespace

ERJ erFallbackIcebreakers(std::string_view lang, std::string_view question, std::string_view talk) {
  std::string q(question);
  if (erUtf16Length(question) >= 91) q = std::string(erSlice(question, 87)) + "…";

  const LanguageSet* set = setFor(lang);
  if (set == nullptr) set = setFor(lang.substr(0, lang.find('-')));
  if (set == nullptr) set = setFor("en");

  ERJ::Array out;
  out.reserve(set->starters.size());
  for (const Starter& s : set->starters) {
    std::string prompt(s.before);
    if (s.fill == F::question) prompt += q;
    if (s.fill == F::talk) prompt += talk;
    prompt += s.after;
    out.push_back(ERJ::o({{"topic", s.topic}, {"prompt", std::move(prompt)}}));
  }
  return ERJ(std::move(out));
}

ERObj erIcebreakerLists(const ERJ* answer) {
  ERObj lists;
  for (const auto& [key, value] : erEntries(answer)) {
    const ERJ::Array* items = value.arr();
    if (items == nullptr) continue;
    ERJ::Array kept;
    for (const ERJ& item : *items) {
      if (kept.size() == 5) break;
      const ERJ* prompt = item["prompt"];
      if (!item.isObj() || prompt == nullptr || !prompt->isStr()) continue;
      kept.push_back(ERJ::o({{"topic", erClean(item["topic"], 60)}, {"prompt", erClean(prompt, 300)}}));
    }
    if (!kept.empty()) lists.set(normLang(key), ERJ(std::move(kept)));
  }
  return lists;
}

}  // namespace qv::relay
