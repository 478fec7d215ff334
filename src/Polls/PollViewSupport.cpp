#include "Polls/PollViewSupport.h"

#include <QEvent>
#include <QKeySequence>
#include <QLayout>
#include <QWidget>

#include "App/AppModel.h"
#include "Shared/Foundation/QtText.h"
#include "Shared/Language/Lang.h"
#include "Shared/PollModel.h"
#include "UI/ViewModelEnv.h"

namespace qv::polls {

void ModelWatcher::rebind() {
  bind();
  refresh_();
}

void ModelWatcher::watch(AppModel& m) {
  for (auto signal : {&AppModel::configChanged, &AppModel::nowChanged, &AppModel::attendeesChanged,
                      &AppModel::roomChanged, &AppModel::openPanelsChanged})
    follow(&m, signal);
  for (auto signal : {&PollModel::activeChanged, &PollModel::tallyChanged, &PollModel::hiddenChanged,
                      &PollModel::presenterWordsChanged, &PollModel::historyChanged, &PollModel::isOpeningChanged,
                      &PollModel::openedDraftsChanged, &PollModel::unsentChanged})
    follow(&m.polls(), signal);
}

KindLook kindLook(PollKind kind) {
  switch (kind) {
    case PollKind::single: return {"Single choice", "list.bullet.circle.fill"};
    case PollKind::multi: return {"Multiple choice", "checklist"};
    case PollKind::scale: return {"Scale 1\u20135", "star.fill"};
    case PollKind::wordcloud: return {"Word cloud", "cloud.fill"};
  }
  return {"Single choice", "list.bullet.circle.fill"};
}

std::string presenterLang(const AppModel& model) { return Lang::fromSpeechLocale(model.config().presenterLocale); }

std::string stageLang(const AppModel& model) {
  const std::string& caption = model.config().captionLang;
  return caption.empty() ? presenterLang(model) : caption;
}

QString composerShortcut() {
  // Control, Option and Command with P: Meta, Alt and Ctrl on this keyboard.
  return QKeySequence(Qt::META | Qt::ALT | Qt::CTRL | Qt::Key_P).toString(QKeySequence::PortableText);
}

QString votesText(std::int64_t total, bool singular) {
  return QString::number(total) + (singular ? " vote" : " votes");
}


}  // namespace qv::polls
