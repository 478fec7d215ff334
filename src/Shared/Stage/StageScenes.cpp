/*
 * Checks and labels the links of the end screen, maps the scene settings to JSON, and picks the
 * audience questions for the Q&A wall with their text in one language. EndScreen::shownLinks
 * relies on EndLink::isValid, while title and shortForm work on any link, valid or not. In
 * SceneQuestions, wall and readable share one language test, so a question that one accepts is
 * never refused by the other for its language. The functions keep no state and return copies.
 */
#include "Shared/Stage/StageScenes.h"

#include <algorithm>

#include "Shared/Foundation/UrlParse.h"

#include "Shared/Foundation/Text.h"
#include "Shared/Language/Lang.h"
#include "Shared/Stage/ShowReading.h"

namespace qv {

// The return after the switch serves a value outside the enumerators, which a cast could produce.
std::string_view EndLink::defaultTitle(Kind kind) {
  switch (kind) {
    case Kind::whatsapp: return "Join the WhatsApp group";
    case Kind::newsletter: return "Get the newsletter";
    case Kind::website: return "Website";
    case Kind::social: return "Follow us";
    case Kind::custom: return "Open the link";
  }
  return "Open the link";
}

bool EndLink::isValid() const {
  auto parsed = urlparse::parseAbsoluteUri(trimmedOf(url, " \t"));
  if (!parsed) return false;
  const std::string scheme = asciiLowercased(parsed->scheme());
  if (scheme != "https" && scheme != "http") return false;
  return parsed->has_authority() && !parsed->encoded_host().empty();
}

std::string EndLink::title() const {
  // Trimming only decides whether the label is blank; a label with text comes back with its outer
  // spaces intact.
  if (!trimmedOf(label, " \t").empty()) return label;
  return std::string(defaultTitle(kind));
}

std::string EndLink::shortForm() const {
  std::string_view s = trimmedOf(url, " \t");
  if (asciiLowercased(s.substr(0, 8)) == "https://") s.remove_prefix(8);
  if (asciiLowercased(s.substr(0, 7)) == "http://") s.remove_prefix(7);
  if (s.substr(0, 4) == "www.") s.remove_prefix(4);
  while (!s.empty() && s.back() == '/') s.remove_suffix(1);
  return std::string(s);
}

std::vector<EndLink> EndScreen::shownLinks() const {
  std::vector<EndLink> shown;
  for (const auto& link : links) {
    // Counts accepted links, so an invalid one does not use up a place: with six links and the
    // second invalid, the first, third, fourth and fifth are shown.
    if (shown.size() == 4) break;
    if (link.isValid()) shown.push_back(link);
  }
  return shown;
}

// The quoted keys are the stored names; after renaming one, a document saved with the old key no
// longer fills that field.
QV_JSON_FRESH_CODING(EndLink,
    tol("id", &R::id),
    tol("kind", &R::kind),
    tol("label", &R::label),
    tol("url", &R::url),
    tol("qr", &R::qr))

QV_JSON_FRESH_CODING(EndScreen,
    tol("mode", &R::mode),
    tol("title", &R::title),
    tol("subtitle", &R::subtitle),
    tol("links", &R::links, showread::WholeList{}),
    tol("imagePath", &R::imagePath),
    tol("imageFit", &R::imageFit),
    tol("linksOverImage", &R::linksOverImage),
    tol("inRecap", &R::inRecap))

QV_JSON_FRESH_CODING(StageScenesConfig,
    tol("joinHeadline", &R::joinHeadline),
    tol("qaTitle", &R::qaTitle),
    tol("qaCount", &R::qaCount),
    tol("qaShowsJoin", &R::qaShowsJoin),
    tol("end", &R::end))

namespace SceneQuestions {

namespace {

// base must be Lang::base(lang); wall computes it once for the whole list.
bool readableIn(const QuestionFull& q, const std::string& base, std::string_view lang) {
  if (q.originalLang.empty() || Lang::base(q.originalLang) == base) return true;
  if (q.texts.count(std::string(lang))) return true;
  return std::any_of(q.texts.begin(), q.texts.end(), [&](const auto& entry) { return Lang::base(entry.first) == base; });
}

}  // namespace

bool readable(const QuestionFull& question, std::string_view lang) {
  return readableIn(question, Lang::base(lang), lang);
}

std::vector<QuestionFull> wall(const std::vector<QuestionFull>& questions, std::string_view lang, std::int64_t limit) {
  const std::string base = Lang::base(lang);
  // The pointers refer into questions, which stays unchanged here, so sorting moves no records and
  // only the chosen ones are copied.
  std::vector<const QuestionFull*> pinned, others;
  for (const auto& q : questions) {
    if (q.hidden || q.pending.value_or(false) || q.mergedInto) continue;
    if (!readableIn(q, base, lang)) continue;
    if (!q.pinned && q.answered) continue;
    (q.pinned ? pinned : others).push_back(&q);
  }
  // Stable sorting keeps questions with equal times in their input order, so the wall does not
  // reshuffle between calls on the same list.
  std::stable_sort(pinned.begin(), pinned.end(), [](auto* a, auto* b) { return a->createdAt < b->createdAt; });
  std::stable_sort(others.begin(), others.end(), [](auto* a, auto* b) {
    if (a->likes != b->likes) return a->likes > b->likes;
    return a->createdAt < b->createdAt;
  });
  std::vector<QuestionFull> result;
  // Later pinned questions are left out entirely; they do not move to the others.
  if (!pinned.empty()) result.push_back(*pinned.front());
  // A negative limit becomes 0 before the cast, which would otherwise turn -1 into a huge count.
  // With limit 0 a pinned question is still shown.
  auto take = static_cast<std::size_t>(std::max<std::int64_t>(limit, 0));
  for (std::size_t i = 0; i < others.size() && i < take; ++i) result.push_back(*others[i]);
  return result;
}

std::string text(const QuestionFull& q, std::string_view lang) {
  const std::string base = Lang::base(lang);
  // The original is tried first, so it wins even over an exact translation when both share the
  // base language.
  if (Lang::base(q.originalLang) == base) return q.original;
  if (auto it = q.texts.find(std::string(lang)); it != q.texts.end()) return it->second;
  for (const auto& [key, value] : q.texts) {
    if (Lang::base(key) == base) return value;
  }
  // Reached when no text matches, as for a question without a language mark and without a fitting
  // translation.
  return q.original;
}

}  // namespace SceneQuestions

}  // namespace qv
