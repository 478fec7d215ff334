#pragma once

// The model picker's source: the model catalogue for the configured agent tool, and the model
// id in the settings record.

#include "MCP/LLMProvider.h"
#include "UI/Style/ModelPicker.h"

namespace qv {

class AppModel;

class CatalogModelPicker : public style::ModelPickerModel {
 public:
  explicit CatalogModelPicker(AppModel& model) : model_(model) {}
  std::vector<style::ModelChoice> options() const override;
  bool defaultIsBroken() const override;
  std::string llmModel() const override;
  void setLlmModel(std::string id) override;

  // What choosing a provider stores as its model: the recommended one when the tool's own
  // default is broken, else the tool's default (empty).
  static std::string modelForNewProvider(LLMProvider provider);

 private:
  AppModel& model_;
};

}  // namespace qv
