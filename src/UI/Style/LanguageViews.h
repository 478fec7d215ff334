#pragma once

// Caption-language tokens, the add-language button with its popover, and the extended
// translator's status row. They read and change the application model through LanguageModel.

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <QPoint>
#include <QPointer>
#include <QTimer>

#include "Shared/Language/LanguageReach.h"
#include "UI/Style/Buttons.h"

class QLineEdit;
class QVBoxLayout;

namespace qv::style {

struct ExtendedStatus {
  enum class Kind { starting, failed, off, ready };
  Kind kind = Kind::off;
  std::string message;
  bool operator==(const ExtendedStatus&) const = default;
};

// What these views use of the application model: its settings (presenter locale, target
// languages; writing them runs the settings' change handling), its language sets and the
// extended translator.
class LanguageModel {
 public:
  virtual ~LanguageModel() = default;
  virtual std::string presenterLocale() const = 0;
  virtual std::vector<std::string> targetLangs() const = 0;
  virtual void setTargetLangs(std::vector<std::string> langs) = 0;
  virtual std::vector<std::string> translationLangs() const = 0;
  virtual std::set<std::string> appleLangs() const = 0;
  virtual std::set<std::string> extendedLangs() const = 0;
  // How a code of translationLangs is reached from the presenter's language.
  virtual LanguageReach reach(const std::string& code) const = 0;
  // Whether phones that pick `code` read it untranslated now, whatever the catalogue says (its
  // translation cannot run here): counted apart, as the page's note names it.
  virtual bool readsUntranslated(const std::string&) const { return false; }
  virtual ExtendedStatus extendedStatus() const = 0;
  virtual void stopExtended() = 0;
  virtual void ensureExtended() = 0;
};

// An in-memory model (tests, the gallery, previews).
class MemoryLanguageModel : public LanguageModel {
 public:
  std::string locale = "en-US";
  std::vector<std::string> targets;
  std::vector<std::string> translation;
  std::set<std::string> apple, extended;
  ExtendedStatus status;
  std::vector<std::string> calls;  // "stop", "ensure"
  std::map<std::string, LanguageReach> reaches;  // unless listed: extended for `extended`, else on this computer
  std::set<std::string> untranslated;

  std::string presenterLocale() const override { return locale; }
  std::vector<std::string> targetLangs() const override { return targets; }
  void setTargetLangs(std::vector<std::string> langs) override { targets = std::move(langs); }
  std::vector<std::string> translationLangs() const override { return translation; }
  std::set<std::string> appleLangs() const override { return apple; }
  std::set<std::string> extendedLangs() const override { return extended; }
  LanguageReach reach(const std::string& code) const override {
    const auto it = reaches.find(code);
    if (it != reaches.end()) return it->second;
    const bool helper = extended.count(code) > 0;
    return LanguageReach{helper ? LanguageReach::Kind::extended : LanguageReach::Kind::onComputer, {}, {}, helper};
  }
  bool readsUntranslated(const std::string& code) const override { return untranslated.count(code) > 0; }
  ExtendedStatus extendedStatus() const override { return status; }
  void stopExtended() override { calls.push_back("stop"); }
  void ensureExtended() override { calls.push_back("ensure"); }
};

// The popover's rows: on this computer, through the extended helper, through the organisation's
// provider, needing a language pack (with the packages), needing the helper where it is not
// installed, and, while searching, what cannot be translated from the presenter's language at
// all (listed, not addable).
struct LanguageCandidates {
  std::vector<std::string> apple, extended, provider;
  std::vector<std::pair<std::string, std::vector<std::string>>> packs;
  std::vector<std::string> needsHelper;
  std::vector<std::string> unavailable;
  std::string providerName;  // of the provider rows
  std::string helperNote;    // why the helper cannot run, for the needsHelper rows
};
LanguageCandidates languageCandidates(const LanguageModel& m, const std::string& query);
// Whether a room language takes the local helper (the rule that starts it), so its status shows.
bool extendedRowVisible(const LanguageModel& m);
// The languages phones can read now, besides the presenter's own: every place that counts them
// uses these numbers. `chosen` is how many of them the talk's audience languages name, and
// `unreached` how many other audience languages phones would read untranslated (the presenter's
// own language, which needs no translation, is neither).
struct LanguageCounts {
  std::size_t onComputer = 0, extended = 0, provider = 0;
  std::size_t chosen = 0;
  std::size_t unreached = 0;
  std::size_t total() const { return onComputer + extended + provider; }
};
LanguageCounts languageCounts(const LanguageModel& m);
std::string languageFooter(const LanguageModel& m);
// Appends a code to the target languages (the add action of a popover row).
void addTargetLanguage(LanguageModel& m, const std::string& code);

// The mark of a room language phones read untranslated, wherever one is listed.
inline constexpr const char* kUntranslatedMark = "NOT TRANSLATED";

class LangToken : public StyledBox {
 public:
  LangToken(const QString& code, bool extended, std::function<void()> remove, QWidget* parent = nullptr);
  static Shape tokenShape(const AppStyle& s);
  QWidget* removeButton() const { return remove_; }
  // Phones that pick this language read the presenter's words untranslated: the token says so
  // in place of any NLLB mark, with `reason` as its tooltip. Empty clears it.
  void setUntranslated(const QString& reason);
  const QString& untranslated() const { return untranslated_; }

 protected:
  void restyle() override;
  void paintEvent(QPaintEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  void build();
  QString code_;
  bool extended_;
  QString untranslated_;
  std::function<void()> onRemove_;
  StyledButton* remove_ = nullptr;
  bool hover_ = false;
  std::optional<AppStyleID> built_;
};

class LanguagePopover;

class AddLanguageButton : public StyledButton {
 public:
  explicit AddLanguageButton(LanguageModel* model, QWidget* parent = nullptr);
  ~AddLanguageButton() override;
  QSize sizeHint() const override;
  bool isOpen() const;
  LanguagePopover* popover() const { return popover_; }
  // Opens the list below the button, or at `where` (global) when it lies on the screen there.
  void open(std::optional<QPoint> where = std::nullopt);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent* e) override;
  void hideEvent(QHideEvent* e) override;
  // The list closing (Esc, a click outside) gives the focus back to this button.
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Leaves the open list to the button that replaces this one.
  void handOver();
  LanguageModel* model_;
  QPointer<LanguagePopover> popover_;
  // The list is open and gives the focus back as it closes, held by the keyboard or not.
  bool focusBack_ = false;
  bool focusBackByKeyboard_ = false;
  bool handingOver_ = false;
};

// The popover's content: search field, the two lists and the footer.
class LanguagePopover : public StyledBox {
 public:
  explicit LanguagePopover(LanguageModel* model, QWidget* parent = nullptr);
  void setQuery(const QString& q);
  QString query() const;
  // Typing goes to the search field from the moment the popover opens.
  void focusSearch();
  void refresh();
  QStringList rowCodes() const { return rows_; }
  bool showsNothingLeft() const { return nothingLeft_; }
  void addCode(const QString& code);

 private:
  LanguageModel* model_;
  QLineEdit* search_;
  StyledBox* list_;
  TextBlock* footer_;
  QStringList rows_;
  bool nothingLeft_ = false;
};

// A small-size progress spinner.
class ProgressSpinner : public StyledWidget {
 public:
  explicit ProgressSpinner(QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent*) override;
  void showEvent(QShowEvent*) override;
  void hideEvent(QHideEvent*) override;

 private:
  QTimer* timer_;
  int step_ = 0;
};

class ExtendedStatusRow : public StyledBox {
 public:
  explicit ExtendedStatusRow(LanguageModel* model, QWidget* parent = nullptr);
  void refresh();
  QWidget* retryButton() const { return retry_; }

 private:
  LanguageModel* model_;
  QWidget* retry_ = nullptr;
};

}  // namespace qv::style
