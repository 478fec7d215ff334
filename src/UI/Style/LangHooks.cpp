#include "UI/Style/LangHooks.h"

#include <QLocale>
#include <QString>

namespace qv::style {

namespace {

QString capitalised(QString s) {
  if (!s.isEmpty()) s[0] = s[0].toUpper();
  return s;
}

std::string fallbackDisplayName(const std::string& code) {
  QLocale loc(QString::fromStdString(code));
  if (loc.language() == QLocale::C || code.empty()) return code;
  QString n = QLocale::languageToString(loc.language());
  return n.isEmpty() ? code : capitalised(n).toStdString();
}

std::string fallbackName(const std::string& code) {
  std::string display = fallbackDisplayName(code);
  QLocale loc(QString::fromStdString(code));
  if (loc.language() == QLocale::C) return display;
  QString native = capitalised(loc.nativeLanguageName());
  if (!native.isEmpty() && native.toStdString() != display) return display + " · " + native.toStdString();
  return display;
}

std::string fallbackFromSpeechLocale(const std::string& id) {
  if (id.empty()) return "en";
  std::string norm = id;
  for (char& c : norm) if (c == '_') c = '-';
  for (const char* whole : {"zh-TW", "zh-HK", "yue-HK", "pt-PT"}) {
    if (norm == whole) return norm;
  }
  std::string base = norm.substr(0, norm.find('-'));
  for (char& c : base) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return base;
}

LangHooks& hooks() {
  static LangHooks h{fallbackDisplayName, fallbackName, [](const std::string&) { return std::string("\xF0\x9F\x8C\x90"); },
                     fallbackFromSpeechLocale};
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
