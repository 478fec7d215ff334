// Library › Music bed: walk-in and break music plays on a companion phone, from its own library.
// Every known phone with the music role is listed with what it plays, a play/pause and a stop
// button; the buttons change only when the phone reports its new status.

#include <QPointer>
#include <QVBoxLayout>

#include "App/AppModel.h"
#include "Companion/CompanionHost.h"
#include "Companion/CompanionWindows.h"
#include "Shared/Foundation/QtText.h"
#include "UI/Main/Library/LibraryPages.h"
#include "UI/Main/Library/LibraryRules.h"
#include "UI/Main/PreparePage.h"
#include "UI/Style/AppStyle.h"
#include "UI/Style/Buttons.h"
#include "UI/Style/Indicators.h"
#include "UI/Style/ListViews.h"
#include "UI/Style/Page.h"

namespace qv::library {

using namespace style;

namespace {

// Copies the matching phones in the host's order, so the rows keep that order and the list does
// not change under a page being built.
std::vector<CompanionHost::Phone> musicPhones(const CompanionHost& host) {
  std::vector<CompanionHost::Phone> out;
  for (const auto& p : host.phones())
    if (playsMusic(p.roles)) out.push_back(p);
  return out;
}

// Body of the page: the constructor follows the host's phone changes, shownKey() sums up what the
// rows show, and build() makes one row per music phone.
class MusicBedBody : public prepare::PageBody {
 public:
  MusicBedBody(AppModel& model, Workspace* ws) : PageBody(model, ws) {
    setObjectName("musicBed");
    // Opening the page makes the host; it listens only while the talk is live.
    follow(&model.companions(), &CompanionHost::phonesChanged);
  }

 protected:
  std::optional<std::string> shownKey() const override {
    // Joins what a row shows: id, name, link state, play symbol and track. The separators keep
    // neighbours apart, so id "a" with name "bc" differs from id "ab" with name "c". A value newly
    // drawn in build() belongs here too, or a change in it leaves the key the same.
    std::string k;
    for (const auto& p : musicPhones(model().companions())) {
      k += p.id + '\x1f' + p.name + '\x1f' + (p.connected ? "1" : "0") + musicPlaySymbol(p.music) +
           musicTrackText(p.music) + '\x1e';
    }
    return k;
  }

  void build(QVBoxLayout* col) override {
    CompanionHost& host = model().companions();
    const std::vector<CompanionHost::Phone> phones = musicPhones(host);
    auto* body = prepare::column(0);
    if (phones.empty()) {
      body->layout()->addWidget(new EmptyNote(
          "iphone.gen3",
          "Pair a phone (Settings \u203A Companions) and turn on its Music bed role. Its tracks appear here."));
    }
    // The clicks come after build() has returned, so they hold a guarded host pointer.
    QPointer<CompanionHost> h(&host);
    for (std::size_t i = 0; i < phones.size(); ++i) {
      const CompanionHost::Phone& phone = phones[i];
      auto* content = prepare::row(10);
      auto* line = static_cast<QHBoxLayout*>(content->layout());
      auto* dot = new ConnectionDot(phone.connected);
      dot->setObjectName("linkDot");
      line->addWidget(dot, 0, Qt::AlignVCenter);
      // Names and track titles come from the phone: plain text.
      auto* name = prepare::bodyText(qs(phone.name), &AppStyle::ink, true);
      name->setObjectName("name");
      line->addWidget(name, 0, Qt::AlignVCenter);
      auto* track = prepare::smallText(qs(musicTrackText(phone.music)), &AppStyle::inkSecondary);
      track->setObjectName("track");
      // The stretch of 1 gives the track the spare width and pushes the two buttons to the right
      // edge.
      line->addWidget(track, 1, Qt::AlignVCenter);
      const std::string symbol = musicPlaySymbol(phone.music);
      auto* play = new PillButton({}, PillButton::Kind::secondary);
      play->setSymbol(qs(symbol));
      play->setObjectName("playPause");
      play->setAccessibleName(symbol == "pause.fill" ? "Pause" : "Play");
      auto* stop = new PillButton({}, PillButton::Kind::ghost);
      stop->setSymbol("stop.fill");
      stop->setObjectName("stop");
      stop->setAccessibleName("Stop");
      // Copied out because phone refers into a vector that ends with build(). The command is fixed
      // here too, from the same status as the symbol, so a click sends what was on offer when the
      // row was made.
      const std::string id = phone.id;
      const companion::MusicControl command = musicPlayCommand(phone.music);
      connect(play, &StyledButton::clicked, this, [h, id, command] {
        if (h) h->setMusic(id, command);
      });
      connect(stop, &StyledButton::clicked, this, [h, id] {
        if (h) h->setMusic(id, companion::MusicControl::stop());
      });
      line->addWidget(play, 0, Qt::AlignVCenter);
      line->addWidget(stop, 0, Qt::AlignVCenter);
      // The second flag is true for the last row only: with three phones, at i = 2.
      auto* frame = new ListRowFrame(false, i + 1 == phones.size(), content);
      frame->setObjectName(qs("phone-" + phone.id));
      // Disabling the row disables its buttons as well, so a phone without a link stays listed but
      // takes no clicks.
      frame->setEnabled(phone.connected);
      body->layout()->addWidget(frame);
    }
    auto* companions = new PillButton("Companions\u2026", PillButton::Kind::ghost);
    companions->setObjectName("companions");
    QPointer<AppModel> m(&model());
    connect(companions, &StyledButton::clicked, this, [m] {
      if (!m) return;
      CompanionWindows& windows = CompanionCommands::windows(*m);
      // The panel is null until it is first shown, so that is tested before its visibility; a
      // missing and a hidden panel both lead to showPanel().
      if (windows.panel() && windows.panel()->isVisible()) {
        windows.panel()->hide();
      } else {
        windows.showPanel();
      }
    });
    auto* card = new StyledCard("Players", QString("music.note"), qs(musicSubtitle(phones.size())), body, companions);
    card->setObjectName("players");
    col->addWidget(card);
  }
};

}  // namespace

QWidget* makeMusicBedPage(AppModel& model, Workspace* ws, bool scrolls) {
  return new PageScaffold(eyebrow, "Music bed", QString("Walk-in and break music, played from a companion phone's library."),
                          scrolls, maxWidth, nullptr, new MusicBedBody(model, ws));
}

}  // namespace qv::library
