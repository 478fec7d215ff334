#pragma once

#include <map>
#include <optional>
#include <string>

#include "QA/QAViewKit.h"

namespace qv::qa {

// The column of sections, rebuilt from the models; keeps the reply drafts across rebuilds.
class ConsoleSections : public ModelView {
 public:
  explicit ConsoleSections(QWidget* parent = nullptr);
  std::map<std::string, QString>& drafts() { return drafts_; }

 protected:
  void rebuild() override;

 private:
  std::map<std::string, QString> drafts_;
};

// Section builders (the parts of the column); each reads the models at the moment it is built.
QWidget* sectionBox(const QString& title, const QString& icon, std::function<QColor(const style::StyleEnv&)> tint,
                    QWidget* content);
QWidget* moderationSection(AppModel& model);
QWidget* nextCard(AppModel& model, std::map<std::string, QString>& drafts);
QWidget* hintBox(AppModel& model, const QuestionFull& q);
QWidget* mergeSection(AppModel& model);
QWidget* themesSection(AppModel& model);
QWidget* queueSection(AppModel& model, std::map<std::string, QString>& drafts);
QWidget* threadView(AppModel& model, const QuestionFull& q, std::map<std::string, QString>& drafts);

// The question the next-question card shows, and whether it is on stage.
std::optional<QuestionFull> cardQuestion(const AppModel& model, bool* onStage = nullptr);
// The asker line "— Guest 🇩🇪 · asked 3×" and the queue row's meta line.
std::string askerLine(const QuestionFull& q);
std::string queueMetaLine(const QuestionFull& q);
std::string replyMetaLine(const ReplyFull& r);
std::string moderationCaption(const QuestionFull& q, const std::optional<ReplyFull>& r, const std::string& lang);

}  // namespace qv::qa
