/*
 * Bridges the model picker to the catalogue and the settings record. Nothing is cached: each read
 * looks at the current configuration, so a changed provider shows on the next call.
 */
#include "MCP/CatalogModelPicker.h"

#include "App/AppModel.h"
#include "MCP/ModelCatalog.h"

namespace qv {

std::vector<style::ModelChoice> CatalogModelPicker::options() const {
  std::vector<style::ModelChoice> out;
  for (const ModelOption& o : ModelCatalog::options(model_.config().llmProvider)) out.push_back({o.id, o.label, o.detail});
  return out;
}

bool CatalogModelPicker::defaultIsBroken() const { return ModelCatalog::defaultIsBroken(model_.config().llmProvider); }

std::string CatalogModelPicker::llmModel() const { return model_.config().llmModel; }

void CatalogModelPicker::setLlmModel(std::string id) {
  model_.updateConfig([&](Config& c) { c.llmModel = std::move(id); });
}

std::string CatalogModelPicker::modelForNewProvider(LLMProvider provider) {
  // A broken default without a recommendation stores empty as well.
  if (ModelCatalog::defaultIsBroken(provider)) return ModelCatalog::recommended(provider).value_or("");
  return "";
}

}  // namespace qv
