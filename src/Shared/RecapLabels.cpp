/*
 * Looks up the fixed texts of the recap page in a table with one row per language. The three
 * public functions go through the same row lookup, so for a given code the labels, the links
 * heading and the thread texts come out in the same language. They return copies, and a caller may
 * keep them as long as it likes. The table is built on first use and not changed afterwards.
 */
#include "Shared/RecapLabels.h"

#include <array>
#include <charconv>
#include <string_view>

#include "Shared/Language/Lang.h"

namespace qv {

namespace {

// One language's texts. The rows below are filled by position, so the inner braces must follow the
// field order of RecapLabels; two swapped strings would still compile.
struct Row {
  std::string_view code;
  RecapLabels labels;
  std::string_view links;
  std::string_view reply;
  std::string_view askedBefore;  // the count goes between these two
  std::string_view askedAfter;
};

// The array size must match the number of rows: one too many does not compile, but one too few
// leaves a blank row at the end without an error.
const std::array<Row, 9>& rows() {
  static const std::array<Row, 9> table = {{
      {"en",
       {"Talk recap", "Key points", "Answered questions", "Transcript", "From the talk", "No summary yet.",
        "No answered questions.", "By", "Made with Quorvella",
        "Not yet translated: the presenter's summary as written."},
       "Links from the talk", "Presenter's reply", "Asked ", " times"},
      {"cs",
       {"Shrnutí přednášky", "Hlavní body", "Zodpovězené otázky", "Přepis", "Z přednášky",
        "Shrnutí zatím není k dispozici.", "Žádné zodpovězené otázky.", "Přednáší", "Vytvořeno v Quorvella",
        "Zatím nepřeloženo: shrnutí v původním znění."},
       "Odkazy z přednášky", "Odpověď přednášejícího", "Zeptalo se ", " lidí"},
      {"de",
       {"Rückblick", "Das Wichtigste", "Beantwortete Fragen", "Transkript", "Aus dem Vortrag",
        "Noch keine Zusammenfassung.", "Keine beantworteten Fragen.", "Von", "Erstellt mit Quorvella",
        "Noch nicht übersetzt: die Zusammenfassung im Original."},
       "Links aus dem Vortrag", "Antwort des Vortragenden", "", "-mal gefragt"},
      {"es",
       {"Resumen de la charla", "Lo esencial", "Preguntas respondidas", "Transcripción", "En la charla",
        "Aún no hay resumen.", "No hay preguntas respondidas.", "Por", "Hecho con Quorvella",
        "Aún sin traducir: el resumen tal como lo escribió el ponente."},
       "Enlaces de la charla", "Respuesta del ponente", "Preguntado ", " veces"},
      {"fr",
       {"Récapitulatif", "L'essentiel", "Questions traitées", "Transcription", "Pendant l'exposé",
        "Pas encore de résumé.", "Aucune question traitée.", "Par", "Créé avec Quorvella",
        "Pas encore traduit : le résumé tel que l'intervenant l'a écrit."},
       "Liens de l'exposé", "Réponse de l'intervenant", "Posée ", " fois"},
      {"ja",
       {"トークのまとめ", "要点", "回答済みの質問", "文字起こし", "トークより", "まとめはまだありません。",
        "回答済みの質問はありません。", "登壇者", "Quorvella で作成",
        "未翻訳：登壇者が書いたままのまとめです。"},
       "トークのリンク", "登壇者の回答", "", " 人が質問"},
      {"zh",
       {"演讲回顾", "要点", "已回答的问题", "文字记录", "演讲中", "暂无摘要。", "没有已回答的问题。", "演讲者",
        "由 Quorvella 生成",
        "尚未翻译：以下是演讲者撰写的原文摘要。"},
       "演讲中的链接", "演讲者的回复", "", " 人提问"},
      {"uk",
       {"Підсумок доповіді", "Головне", "Питання з відповідями", "Стенограма", "З доповіді",
        "Підсумку ще немає.", "Немає питань з відповідями.", "Доповідач", "Створено в Quorvella",
        "Ще не перекладено: підсумок в оригіналі."},
       "Посилання з доповіді", "Відповідь доповідача", "Запитали ", " рази"},
      {"th",
       {"สรุปการบรรยาย", "ประเด็นสำคัญ", "คำถามที่ตอบแล้ว", "บทถอดความ", "จากการบรรยาย", "ยังไม่มีสรุป",
        "ยังไม่มีคำถามที่ตอบแล้ว", "โดย", "สร้างด้วย Quorvella",
        "ยังไม่ได้แปล: สรุปตามที่ผู้บรรยายเขียนไว้"},
       "ลิงก์จากการบรรยาย", "คำตอบจากผู้บรรยาย", "ถาม ", " ครั้ง"},
  }};
  return table;
}

// Compares only the base of the code, so that a regional variant can share its language's row.
const Row& row(const std::string& lang) {
  const std::string base = Lang::base(lang);
  for (const Row& r : rows()) {
    if (r.code == base) return r;
  }
  // The fallback is whichever row stands first, so English has to stay at the top of the table.
  return rows().front();
}

}  // namespace

RecapLabels RecapLabels::of(const std::string& lang) { return row(lang).labels; }

std::string RecapLabels::links(const std::string& lang) { return std::string(row(lang).links); }

RecapLabels::Threads RecapLabels::threads(const std::string& lang) {
  const Row& r = row(lang);
  // The lambda owns copies of both halves, so it can outlive this call. With a count of 3, English
  // gives "Asked 3 times" and German, whose first half is empty, "3-mal gefragt".
  return Threads{std::string(r.reply), [before = std::string(r.askedBefore), after = std::string(r.askedAfter)](
                                           long long count) {
                   // The longest long long has 20 characters including its sign, so 24 are enough.
                   // to_chars writes no terminating zero, which is why the string is built from
                   // the range up to end.
                   char digits[24];
                   auto [end, ec] = std::to_chars(digits, digits + sizeof digits, count);
                   return before + std::string(digits, end) + after;
                 }};
}

}  // namespace qv
