#include "UI/Style/LangHooks.h"

#include "Shared/Language/Lang.h"

namespace qv::style {

namespace {

// The language subsystem's own names and flags (ICU's locale data): Qt's smaller table has no
// name for some languages the translators serve ("frp"), which then showed as raw codes.
LangHooks& hooks() {
  static LangHooks h{[](const std::string& code) { return Lang::displayName(code); },
                     [](const std::string& code) { return Lang::name(code); },
                     [](const std::string& code) { return Lang::flag(code); },
                     [](const std::string& id) { return Lang::fromSpeechLocale(id); }};
  return h;
}

}  // namespace

const LangHooks& langHooks() { return hooks(); }

void setLangHooks(LangHooks h) {
  LangHooks& cur = hooks();
  if (h.displayName) cur.displayName = std::move(h.displayName);
  if (h.name) cur.name = std::move(h.name);
  if (h.flag) cur.flag = std::move(h.flag);
  if (h.fromSpeechLocale) cur.fromSpeechLocale = std::move(h.fromSpeechLocale);
}

}  // namespace qv::style
