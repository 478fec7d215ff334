#pragma once

// The agent model picker: the catalogue's choices for the configured tool in a menu, free
// entry through "Other…", and the warning for a tool that cannot run its own default model.

#include <optional>
#include <string>
#include <vector>

#include "UI/Style/Fields.h"

class QComboBox;

namespace qv::style {

struct ModelChoice {
  std::string id;
  std::string label;
  std::optional<std::string> detail;
};

// What the picker uses of the application model and the model catalogue.
class ModelPickerModel {
 public:
  virtual ~ModelPickerModel() = default;
  virtual std::vector<ModelChoice> options() const = 0;  // for the configured provider
  virtual bool defaultIsBroken() const = 0;
  virtual std::string llmModel() const = 0;
  virtual void setLlmModel(std::string id) = 0;  // writes the settings record whole
};

inline constexpr const char* kOtherModel = "__other__";

// The pure rules of the picker.
struct ModelPickerRules {
  static bool known(const std::vector<ModelChoice>& options, const std::string& model);
  static std::string selection(const std::vector<ModelChoice>& options, const std::string& model, bool otherMode);
  static bool fieldVisible(const std::vector<ModelChoice>& options, const std::string& model, bool otherMode);
  static bool warningVisible(bool defaultBroken, const std::string& model);
  static std::string itemText(const ModelChoice& c);
};

class ModelPicker : public StyledBox {
 public:
  explicit ModelPicker(ModelPickerModel* model, QWidget* parent = nullptr);
  void refresh();
  // A choice from the menu, by its tag ("__other__" for free entry).
  void choose(const std::string& tag);
  bool otherMode() const { return otherMode_; }
  QComboBox* menu() const { return menu_; }
  BigField* field() const { return field_; }
  QWidget* warning() const { return warning_; }

 private:
  ModelPickerModel* model_;
  bool otherMode_ = false;
  bool updating_ = false;
  QComboBox* menu_;
  BigField* field_;
  StyledBox* warning_;
};

}  // namespace qv::style
