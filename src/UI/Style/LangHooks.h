#pragma once

// The language helpers the kit's language views show (display names, flags, speech locales).
// They answer with the language subsystem's functions; a test may install its own.

#include <functional>
#include <string>

namespace qv::style {

struct LangHooks {
  std::function<std::string(const std::string&)> displayName;
  std::function<std::string(const std::string&)> name;  // display name · native name
  std::function<std::string(const std::string&)> flag;
  std::function<std::string(const std::string&)> fromSpeechLocale;
};

const LangHooks& langHooks();
void setLangHooks(LangHooks hooks);

}  // namespace qv::style
