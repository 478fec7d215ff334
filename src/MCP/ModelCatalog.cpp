/*
 * Offers the models for each provider, from fixed lists or from two files in the Codex home
 * folder. codexModels() reads the model cache and codexDefaultModel() the configured default;
 * options(), recommended() and defaultIsBroken() build on these. Both files come through
 * readFile(), whose static map is shared between calls and guarded by a mutex. A file that is
 * absent or can't be parsed gives an empty list or nothing, not an error.
 */
#include "MCP/ModelCatalog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

#include "MCP/AgentRunner.h"
#include "Shared/Foundation/JsonCoding.h"
#include "Shared/Foundation/Text.h"

namespace qv::ModelCatalog {

namespace {

// The Codex files as last read, by path: read again only when their size or time changed, so
// that a pane's refresh costs a look at the file, not a read and parse.
struct Read {
  qint64 size = -1;
  QDateTime modified;
  std::optional<std::string> text;
};

std::optional<std::string> readFile(const std::string& name) {
  static std::mutex mutex;
  static std::map<QString, Read> reads;
  const QString path = QString::fromStdString(codexHome()) + "/" + QString::fromStdString(name);
  // Size and time are taken before the read. If the file is rewritten in between, the older stamp
  // is stored with the newer text, and the next call sees a difference and reads again.
  const QFileInfo info(path);
  // An absent file is recorded as size -1 with a null time, so its absence is cached too and its
  // later appearance shows as a change.
  const qint64 size = info.exists() ? info.size() : -1;
  const QDateTime modified = info.exists() ? info.lastModified() : QDateTime();
  std::lock_guard lock(mutex);
  auto it = reads.find(path);
  if (it != reads.end() && it->second.size == size && it->second.modified == modified) return it->second.text;
  Read fresh{size, modified, std::nullopt};
  QFile f(path);
  if (f.open(QIODevice::ReadOnly)) fresh.text = f.readAll().toStdString();
  reads.insert_or_assign(path, fresh);
  return fresh.text;
}

// Puts the row with the empty id first. With "m1" configured and a list without it, the label
// reads "CLI default (m1) — not supported by this Codex"; with an empty list there is nothing to
// compare against, so the label is just "CLI default (m1)".
std::vector<ModelOption> withCodexDefault(std::vector<ModelOption> models) {
  std::vector<ModelOption> out;
  // A probe answer not yet known counts as false, so the configured model is named until the probe
  // says the user config is ignored.
  if (AgentRunner::codexIgnoresUserConfigIfKnown().value_or(false)) {
    out.push_back({"", "CLI default", std::nullopt});
  } else if (const auto configured = codexDefaultModel()) {
    const bool listed = std::any_of(models.begin(), models.end(), [&](const ModelOption& m) { return m.id == *configured; });
    out.push_back({"", "CLI default (" + *configured + (models.empty() || listed ? ")" : ") — not supported by this Codex"),
                   std::nullopt});
  } else {
    out.push_back({"", "CLI default", std::nullopt});
  }
  out.insert(out.end(), models.begin(), models.end());
  return out;
}

}  // namespace

std::string codexHome() {
  if (const char* home = std::getenv("CODEX_HOME")) return home;
  return QDir::homePath().toStdString() + "/.codex";
}

std::vector<ModelOption> codexModels() {
  const auto text = readFile("models_cache.json");
  if (!text) return {};
  json::Json doc;
  try {
    doc = json::parse(*text);
  } catch (...) {
    return {};
  }
  if (!doc.is_object() || !doc.contains("models") || !doc["models"].is_array()) return {};
  struct Entry {
    std::int64_t priority;
    ModelOption option;
  };
  std::vector<Entry> kept;
  for (const auto& m : doc["models"]) {
    // One entry that isn't an object discards the whole list, while an object without a usable
    // visibility or slug is merely skipped.
    if (!m.is_object()) return {};
    const auto visibility = m.find("visibility");
    if (visibility == m.end() || !visibility->is_string() || visibility->get<std::string>() != "list") continue;
    const auto slug = m.find("slug");
    if (slug == m.end() || !slug->is_string()) continue;
    const auto priority = m.find("priority");
    const auto name = m.find("display_name");
    const auto description = m.find("description");
    // An entry without an integer priority gets 99, so priorities 2, none and 1 sort as 1, 2, 99.
    kept.push_back({priority != m.end() && priority->is_number_integer() ? priority->get<std::int64_t>() : 99,
                    {slug->get<std::string>(),
                     name != m.end() && name->is_string() ? name->get<std::string>() : slug->get<std::string>(),
                     description != m.end() && description->is_string()
                         ? std::optional<std::string>(description->get<std::string>())
                         : std::nullopt}});
  }
  // Stable, so entries of equal priority keep the file's order; recommended() relies on the front
  // one.
  std::stable_sort(kept.begin(), kept.end(), [](const Entry& a, const Entry& b) { return a.priority < b.priority; });
  std::vector<ModelOption> out;
  for (auto& e : kept) out.push_back(std::move(e.option));
  return out;
}

std::optional<std::string> codexDefaultModel() {
  const auto text = readFile("config.toml");
  if (!text) return std::nullopt;
  std::size_t start = 0;
  while (start < text->size()) {
    auto end = text->find('\n', start);
    if (end == std::string::npos) end = text->size();
    const std::string line(trimmedOf(std::string_view(*text).substr(start, end - start), " \t"));
    start = end + 1;
    if (line.empty()) continue;
    // Top-level TOML keys come before the first table header, so a "model" found after it would
    // belong to that table.
    if (line.front() == '[') return std::nullopt;
    // A quick prefix test; the whole key is compared below, which turns away keys such as
    // model_provider.
    if (line.rfind("model", 0) != 0) continue;
    const auto eq = line.find('=');
    if (eq == std::string::npos || trimmedOf(std::string_view(line).substr(0, eq), " \t") != "model")
      continue;
    std::string value(trimmedOf(std::string_view(line).substr(eq + 1), " \t"));
    const auto quote = [](char c) { return c == '"' || c == '\''; };
    while (!value.empty() && quote(value.front())) value.erase(value.begin());
    while (!value.empty() && quote(value.back())) value.pop_back();
    return value;
  }
  return std::nullopt;
}

std::vector<ModelOption> options(LLMProvider provider) {
  switch (provider) {
    case LLMProvider::claude:
      return {{"", "CLI default", std::nullopt},
              {"opus", "Opus", "most capable"},
              {"claude-sonnet-5", "Sonnet 5", "balanced, recommended"},
              {"sonnet", "Sonnet (latest)", "balanced"},
              {"haiku", "Haiku", "fastest"}};
    case LLMProvider::gemini:
      return {{"", "CLI default", std::nullopt},
              {"pro", "Pro", "most capable"},
              {"flash", "Flash", "balanced"},
              {"flash-lite", "Flash-Lite", "fastest"}};
    case LLMProvider::codex:
      return withCodexDefault(codexModels());
    default:
      return {};
  }
}

std::optional<std::string> recommended(LLMProvider provider) {
  if (provider != LLMProvider::codex) return std::nullopt;
  const auto models = codexModels();
  if (models.empty()) return std::nullopt;
  return models.front().id;
}

bool defaultIsBroken(LLMProvider provider) {
  if (provider != LLMProvider::codex || AgentRunner::codexIgnoresUserConfigIfKnown().value_or(false)) return false;
  const auto configured = codexDefaultModel();
  const auto models = codexModels();
  // A verdict needs both a configured name and a list; lacking either, no warning is given.
  if (!configured || models.empty()) return false;
  return std::none_of(models.begin(), models.end(), [&](const ModelOption& m) { return m.id == *configured; });
}

}  // namespace qv::ModelCatalog
