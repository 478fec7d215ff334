#include "Shared/RecapLabels.h"

#include <array>
#include <string_view>

#include "Shared/Language/Lang.h"

namespace qv {

namespace {

struct Row {
  std::string_view code;
  RecapLabels labels;
  std::string_view links;
  std::string_view reply;
  std::string_view askedBefore;  // the count goes between these two
  std::string_view askedAfter;
};

const std::array<Row, 9>& rows() {
  static const std::array<Row, 9> table = {{
      {"en",
       {"Talk recap", "Key points", "Answered questions", "Transcript", "From the talk", "No summary yet.",
        "No answered questions.", "By", "Made with Quorvella"},
       "Links from the talk", "Presenter's reply", "Asked ", " times"},
      {"cs",
       {"Shrnutí přednášky", "Hlavní body", "Zodpovězené otázky", "Přepis", "Z přednášky",
        "Shrnutí zatím není k dispozici.", "Žádné zodpovězené otázky.", "Přednáší", "Vytvořeno v Quorvella"},
       "Odkazy z přednášky", "Odpověď přednášejícího", "Zeptalo se ", " lidí"},
      {"de",
       {"Rückblick", "Das Wichtigste", "Beantwortete Fragen", "Transkript", "Aus dem Vortrag",
        "Noch keine Zusammenfassung.", "Keine beantworteten Fragen.", "Von", "Erstellt mit Quorvella"},
       "Links aus dem Vortrag", "Antwort des Vortragenden", "", "-mal gefragt"},
      {"es",
       {"Resumen de la charla", "Lo esencial", "Preguntas respondidas", "Transcripción", "En la charla",
        "Aún no hay resumen.", "No hay preguntas respondidas.", "Por", "Hecho con Quorvella"},
       "Enlaces de la charla", "Respuesta del ponente", "Preguntado ", " veces"},
      {"fr",
       {"Récapitulatif", "L'essentiel", "Questions traitées", "Transcription", "Pendant l'exposé",
        "Pas encore de résumé.", "Aucune question traitée.", "Par", "Créé avec Quorvella"},
       "Liens de l'exposé", "Réponse de l'intervenant", "Posée ", " fois"},
      {"ja",
       {"トークのまとめ", "要点", "回答済みの質問", "文字起こし", "トークより", "まとめはまだありません。",
        "回答済みの質問はありません。", "登壇者", "Quorvella で作成"},
       "トークのリンク", "登壇者の回答", "", " 人が質問"},
      {"zh",
       {"演讲回顾", "要点", "已回答的问题", "文字记录", "演讲中", "暂无摘要。", "没有已回答的问题。", "演讲者",
        "由 Quorvella 生成"},
       "演讲中的链接", "演讲者的回复", "", " 人提问"},
      {"uk",
       {"Підсумок доповіді", "Головне", "Питання з відповідями", "Стенограма", "З доповіді",
        "Підсумку ще немає.", "Немає питань з відповідями.", "Доповідач", "Створено в Quorvella"},
       "Посилання з доповіді", "Відповідь доповідача", "Запитали ", " рази"},
      {"th",
       {"สรุปการบรรยาย", "ประเด็นสำคัญ", "คำถามที่ตอบแล้ว", "บทถอดความ", "จากการบรรยาย", "ยังไม่มีสรุป",
        "ยังไม่มีคำถามที่ตอบแล้ว", "โดย", "สร้างด้วย Quorvella"},
       "ลิงก์จากการบรรยาย", "คำตอบจากผู้บรรยาย", "ถาม ", " ครั้ง"},
  }};
  return table;
}

const Row& row(const std::string& lang) {
  const std::string base = Lang::base(lang);
  for (const Row& r : rows()) {
    if (r.code == base) return r;
  }
  return rows().front();
}

}  // namespace

RecapLabels RecapLabels::of(const std::string& lang) { return row(lang).labels; }

std::string RecapLabels::links(const std::string& lang) { return std::string(row(lang).links); }

RecapLabels::Threads RecapLabels::threads(const std::string& lang) {
  const Row& r = row(lang);
  return Threads{std::string(r.reply), [before = std::string(r.askedBefore), after = std::string(r.askedAfter)](
                                           long long count) { return before + std::to_string(count) + after; }};
}

}  // namespace qv
