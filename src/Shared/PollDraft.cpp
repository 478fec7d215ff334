/*
 * Checks and tidies a poll draft before it is opened, and supplies ready-made texts for plain
 * yes-or-no options. isValid judges the cleaned options, not the typed ones, so blank entries
 * neither count nor clash. fixedAnswer looks up both the typed word and its counterpart in one
 * table, through answersIn, which also keeps apart languages written in more than one script. The
 * field list at the end gives the JSON form.
 */
#include "Shared/PollDraft.h"

#include <map>
#include <set>
#include <utility>

#include "Shared/Foundation/JsonFields.h"
#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"

namespace qv {

bool PollDraft::isValid() const {
  if (trimmedWhitespaceAndNewlines(question).empty()) return false;
  // Kinds without options need only the question; whatever is left in options is ignored.
  if (!hasOptions(kind)) return true;
  const std::vector<std::string> clean = cleanOptions();
  // Counted after cleaning: six entries of which one is blank pass as five.
  if (clean.size() < 2 || clean.size() > 5) return false;
  std::set<std::string> distinct;
  for (const std::string& option : clean) distinct.insert(lowercased(option));
  // The set folds options that differ only in letter case: "Red" and "red " leave one distinct
  // text for two options, so the draft is refused.
  return distinct.size() == clean.size();
}

std::vector<std::string> PollDraft::cleanOptions() const {
  std::vector<std::string> clean;
  for (const std::string& option : options) {
    std::string trimmed = trimmedWhitespaceAndNewlines(option);
    if (!trimmed.empty()) clean.push_back(std::move(trimmed));
  }
  return clean;
}

PollDraft PollDraft::quick(std::string question, const std::vector<std::string>& options) {
  PollDraft draft;
  draft.question = std::move(question);
  for (const std::string& option : options) {
    std::string trimmed(trimHorizontalSpace(option));
    if (!trimmed.empty()) draft.options.push_back(std::move(trimmed));
  }
  // Replaces the whole list, even a single usable option: {"Maybe", " "} leaves one text and
  // becomes "Yes" and "No".
  if (draft.options.size() < 2) draft.options = {"Yes", "No"};
  return draft;
}

namespace {

// Yes and No by base language in its usual script, and by language and script where a language
// is written in more than one; the others are translated.
const std::map<std::string, std::pair<std::string, std::string>, std::less<>>& answers() {
  // Built on the first call and kept for the life of the process, so pointers into it handed out
  // by answersIn stay valid.
  static const std::map<std::string, std::pair<std::string, std::string>, std::less<>> table = {
      {"af", {"Ja", "Nee"}},        {"ar", {"نعم", "لا"}},          {"az", {"Bəli", "Xeyr"}},
      {"be", {"Так", "Не"}},        {"bg", {"Да", "Не"}},           {"bn", {"হ্যাঁ", "না"}},
      {"bs", {"Da", "Ne"}},         {"ca", {"Sí", "No"}},           {"cs", {"Ano", "Ne"}},
      {"da", {"Ja", "Nej"}},        {"de", {"Ja", "Nein"}},         {"el", {"Ναι", "Όχι"}},
      {"en", {"Yes", "No"}},        {"es", {"Sí", "No"}},           {"et", {"Jah", "Ei"}},
      {"eu", {"Bai", "Ez"}},        {"fa", {"بله", "خیر"}},         {"fi", {"Kyllä", "Ei"}},
      {"fil", {"Oo", "Hindi"}},     {"fr", {"Oui", "Non"}},         {"gl", {"Si", "Non"}},
      {"gu", {"હા", "ના"}},          {"he", {"כן", "לא"}},           {"hi", {"हाँ", "नहीं"}},
      {"hr", {"Da", "Ne"}},         {"hu", {"Igen", "Nem"}},        {"hy", {"Այո", "Ոչ"}},
      {"id", {"Ya", "Tidak"}},      {"is", {"Já", "Nei"}},          {"it", {"Sì", "No"}},
      {"ja", {"はい", "いいえ"}},     {"ka", {"კი", "არა"}},          {"kk", {"Иә", "Жоқ"}},
      {"kn", {"ಹೌದು", "ಇಲ್ಲ"}},      {"ko", {"예", "아니요"}},        {"lt", {"Taip", "Ne"}},
      {"lv", {"Jā", "Nē"}},         {"mk", {"Да", "Не"}},           {"ml", {"അതെ", "അല്ല"}},
      {"mn", {"Тийм", "Үгүй"}},     {"mr", {"हो", "नाही"}},          {"ms", {"Ya", "Tidak"}},
      {"nb", {"Ja", "Nei"}},        {"ne", {"हो", "होइन"}},          {"nl", {"Ja", "Nee"}},
      {"nn", {"Ja", "Nei"}},        {"no", {"Ja", "Nei"}},          {"pa", {"ਹਾਂ", "ਨਹੀਂ"}},
      {"pl", {"Tak", "Nie"}},       {"pt", {"Sim", "Não"}},         {"ro", {"Da", "Nu"}},
      {"ru", {"Да", "Нет"}},        {"si", {"ඔව්", "නැත"}},          {"sk", {"Áno", "Nie"}},
      {"sl", {"Da", "Ne"}},         {"sq", {"Po", "Jo"}},           {"sr", {"Да", "Не"}},
      {"sv", {"Ja", "Nej"}},        {"sw", {"Ndiyo", "Hapana"}},    {"ta", {"ஆம்", "இல்லை"}},
      {"te", {"అవును", "కాదు"}},     {"th", {"ใช่", "ไม่ใช่"}},        {"tr", {"Evet", "Hayır"}},
      {"uk", {"Так", "Ні"}},        {"ur", {"ہاں", "نہیں"}},         {"uz", {"Ha", "Yo‘q"}},
      {"vi", {"Có", "Không"}},      {"zh", {"是", "否"}},
      {"bs-Cyrl", {"Да", "Не"}},    {"sr-Latn", {"Da", "Ne"}},      {"uz-Cyrl", {"Ҳа", "Йўқ"}},
      {"zh-Hant", {"是", "否"}},
  };
  return table;
}

// Finds the pair for a language code, or null. An entry for the language with its script wins over
// the one for the base language alone.
const std::pair<std::string, std::string>* answersIn(const std::string& lang) {
  const std::string base = Lang::base(lang);
  const std::string script = Lang::script(lang);
  if (auto it = answers().find(base + "-" + script); !script.empty() && it != answers().end()) return &it->second;
  // The base language's texts are in its usual script: Serbian in Latin letters never reads "Да".
  auto it = answers().find(base);
  // A script other than the usual one of the base language has no pair unless the table lists it
  // under its own key, so the caller falls back to translation instead of showing the wrong
  // letters.
  if (it == answers().end() || (!script.empty() && script != Lang::script(base))) return nullptr;
  return &it->second;
}

}  // namespace

// Matches the whole option, never a part of it, so "No, thanks" has no fixed text. With presenter
// language "de", the option " ja " is no English answer but equals the German "Ja", and for "fr"
// the result is "Oui".
std::optional<std::string> PollDraft::fixedAnswer(const std::string& option, const std::string& presenterLang,
                                                  const std::string& lang) {
  const auto* target = answersIn(lang);
  if (target == nullptr) return std::nullopt;
  const std::string typed = lowercased(trimmedWhitespaceAndNewlines(option));
  for (const auto* source : {answersIn("en"), answersIn(presenterLang)}) {
    // A presenter language without an entry still leaves the English pair to match against.
    if (source == nullptr) continue;
    if (typed == lowercased(source->first)) return target->first;
    if (typed == lowercased(source->second)) return target->second;
  }
  return std::nullopt;
}

// Each key falls back alone; an id that is no UUID gets the fresh one.
QV_JSON_FRESH_CODING(PollDraft,
    tol("id", &R::id),
    tol("kind", &R::kind),
    tol("question", &R::question),
    tol("options", &R::options),
    tol("maxChoices", &R::maxChoices),
    tol("duration", &R::duration))

}  // namespace qv
