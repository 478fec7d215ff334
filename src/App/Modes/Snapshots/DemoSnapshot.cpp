// The demo snapshot's sample talk: its settings, shows, deck and past session, and the moments
// of its live talk. No widgets here: the demo recording uses the same content.

#include "App/Modes/Snapshots/DemoSnapshot.h"

#include <QColor>
#include <QFont>
#include <QFontDatabase>
#include <QPainter>
#include <QPdfWriter>

#include <cstdlib>
#include <system_error>

#include "App/AppModel.h"
#include "UI/Panels/PanelWiring.h"
#include "Translate/LanguageWiring.h"
#include "Stage/StageWiring.h"
#include "Companion/CompanionHost.h"
#include "Shared/PollDraft.h"
#include "Recap/RecapModel.h"
#include "Recap/RecapSample.h"
#include "Shared/EventStore.h"
#include "Shared/PollModel.h"
#include "Shared/SampleQuestions.h"
#include "Shared/SessionRecords.h"
#include "Shared/Slides/DeckFolder.h"
#include "Shared/Stage/ShowStore.h"
#include "Shared/Stage/StageTemplates.h"
#include "Slides/DeckIngest.h"
#include "Slides/DeckModel.h"
#include "Stage/StageBridge.h"
#include "Stage/StageDemoScript.h"

namespace fs = std::filesystem;

namespace qv {

namespace {

// Width over height, 16 / 9; the sample PDF's pages have the same shape, 960 / 540.
constexpr double aspect169 = 1.7777777777777777;

// Tells an unset variable (none) from one set to nothing (an empty string). The text is copied
// because the buffer behind getenv() may change when the environment does.
std::optional<std::string> demoEnv(const char* name) {
  const char* value = std::getenv(name);
  if (!value) return std::nullopt;
  return std::string(value);
}

// ---- the talk's words ----

const RecapSample::Line captions[] = {
    {"Welcome to Mekong Makers, and thanks for coming out in the rain.",
     "Bienvenidos a Mekong Makers, y gracias por venir con esta lluvia.",
     "ยินดีต้อนรับสู่ Mekong Makers และขอบคุณที่มากันทั้งที่ฝนตก"},
    {"Tonight is about building products for Southeast Asia.",
     "Esta noche hablamos de crear productos para el Sudeste Asiático.",
     "คืนนี้เราจะพูดถึงการสร้างผลิตภัณฑ์สำหรับเอเชียตะวันออกเฉียงใต้"},
    {"Six hundred and eighty million people, eleven countries, hundreds of languages.",
     "Seiscientos ochenta millones de personas, once países, cientos de idiomas.",
     "ผู้คนหกร้อยแปดสิบล้านคน สิบเอ็ดประเทศ หลายร้อยภาษา"},
    {"So rule number one: design for the phone in someone's pocket.",
     "Así que la regla número uno: diseña para el teléfono que alguien lleva en el bolsillo.",
     "กฎข้อที่หนึ่งจึงเป็น: ออกแบบสำหรับโทรศัพท์ที่อยู่ในกระเป๋าของผู้คน"},
    {"Rule two: assume the network will drop, and make that feel normal.",
     "Regla dos: da por hecho que la red se caerá, y haz que eso parezca normal.",
     "กฎข้อที่สอง: ให้ถือว่าเครือข่ายจะหลุด และทำให้เรื่องนั้นเป็นเรื่องปกติ"},
    {"Rule three: let people pay the way they already pay,", "", ""},
};

using sample::question;

// Names the asker of the Thai question and the owner of the third phone. The deck notes spell the
// same name out, so they have to be changed by hand along with it.
const char* thaiAsker = "Niran";

// ---- settings ----

void setting(AppModel& model, const std::function<void(Config&)>& change) { model.updateConfig(change); }

// The sections take 3 + 10 + 15 + 10 = 38 minutes and the Q&A 12, so 50 in all. live() and recap()
// use times that fit these lengths.
TalkTimer talkPlan() {
  TalkTimer plan;
  plan.sections = {TalkTimer::Section("Welcome", 3), TalkTimer::Section("The region", 10),
                   TalkTimer::Section("Three rules", 15), TalkTimer::Section("Case studies", 10)};
  plan.qaMinutes = 12;
  plan.autoAdvance = false;
  plan.amberLeft = std::nullopt;
  plan.index = 0;
  return plan;
}

PollDraft draft(PollKind kind, std::string question, std::vector<std::string> options, std::int64_t duration) {
  PollDraft d;
  d.kind = kind;
  d.question = std::move(question);
  d.options = std::move(options);
  d.maxChoices = std::nullopt;
  d.duration = duration;
  return d;
}

// setUp() puts these into the config and openShows() copies them from there into the first show.
// Only the single-choice poll has options and a duration other than 0.
std::vector<PollDraft> pollDrafts() {
  return {draft(PollKind::single, "Where are you building next?", {"Thailand", "Vietnam", "Indonesia", "Philippines"}, 60),
          draft(PollKind::wordcloud, std::string("One word for ") + DemoSnapshot::city + "'s tech scene?", {}, 0),
          draft(PollKind::scale, "How useful was tonight's talk?", {}, 0)};
}

// ---- shows ----

StageController* controllerOf(AppModel& model) {
  // The factory is registered only when the model has no stage yet, and the stage is then asked
  // for again. Still no stage, or one of another type, makes the cast give null, which openShows()
  // accepts.
  if (!model.stage()) StageWiring::setStageFactory(&StageBridge::make);
  auto* bridge = dynamic_cast<StageBridge*>(model.stage());
  return bridge ? &bridge->controller() : nullptr;
}

// The order of the list counts: openShows() gives the config's polls to the first show and opens
// that one, while the other two are just saved. All three share one `now` as creation and saving
// time.
void makeShows(AppModel& model, const fs::path& demoDir) {
  StageController* stage = controllerOf(model);
  const Instant now = systemNow();
  StageShow first = StageTemplates::newShow(std::string(DemoSnapshot::meetup) + " \u00B7 October", aspect169, now);
  first.branding.seriesName = DemoSnapshot::meetup;
  first.branding.accent = "#F9606C";
  StageShow second = StageTemplates::newShow("Product Breakfast Chiang Mai", aspect169, now);
  second.branding.seriesName = "Product Breakfast";
  second.branding.background = "#1B1A17";
  StageShow third = StageTemplates::newShow("Panel with interpreters", aspect169, now);
  third.isTemplate = true;
  DemoSnapshot::openShows(model, stage, demoDir, {first, second, third}, now);
}

// ---- deck ----

const char* const builtInNotes[] = {
    "Welcome, and thanks to our hosts (Riverside Hub) and to the sponsors.",
    "Ask who in the room was born in Bangkok.",
    "Demo: the attendee page on a 4,000-baht Android phone.",
};

// Handed out by position after the slides are regrouped. A deck with more than eleven slides keeps
// the imported notes on the rest; with fewer, the last notes go unused.
const char* const suppliedNotes[] = {
    "Welcome. Thank the venue and the sponsors.",
    "Four parts, then questions.",
    "Pause after the number.",
    "Illustrative figures, say so.",
    "Demo on a 4,000-baht phone.",
    "Offline queue, show the retry.",
    "PromptPay, QRIS, VietQR\u2026",
    "Story: the night market app.",
    "Niran's line: the signal upcountry.",
    "Open Q&A.",
    "Thank you.",
};

// One page of the sample PDF: the background as red, green and blue from 0 to 1, then two heading
// lines and a smaller third one.
struct SlideRow {
  double r, g, b;
  const char* lines[3];
};

// The fourth row is the one with a light background and dark text. writeSamplePDF() picks that
// text colour by position and not from the row, so moving rows means changing the test there.
const SlideRow slideRows[] = {
    {0, 0.125, 0.376, {"Building for", "Southeast Asia", "Mekong Makers \u00B7 Bangkok"}},
    {0.11, 0.10, 0.09, {"680 million people", "11 countries", "hundreds of languages"}},
    {0, 0.125, 0.376, {"1. Design for", "the pocket", "mobile-first, low-end Android"}},
    {0.96, 0.95, 0.91, {"2. Assume the", "network drops", "offline is a feature"}},
    {0, 0.125, 0.376, {"3. Pay the way", "people pay", "PromptPay \u00B7 QRIS \u00B7 VietQR"}},
    {0.98, 0.38, 0.42, {"Thank you", "ขอบคุณครับ", "Questions? Scan the code"}},
};

// The range is the Thai block of Unicode, and a single character from it is enough. The block lies
// below U+10000, so looking at one UTF-16 unit at a time misses nothing.
bool hasThai(const QString& text) {
  for (const QChar c : text)
    if (c.unicode() >= 0x0E00 && c.unicode() <= 0x0E7F) return true;
  return false;
}

QFont slideFont(const QString& text, int size, QFont::Weight weight) {
  // Thai lines take the Thai face in bold; the rest the interface face.
  static const bool thaiFace = QFontDatabase::families().contains(QStringLiteral("Noto Sans Thai"));
  // The list of installed families is searched on the first call and the answer kept. Without the
  // Thai face, Thai lines ask for Noto Sans in the given weight and depend on Qt's fallback for
  // their glyphs.
  QFont font(hasThai(text) && thaiFace ? QStringLiteral("Noto Sans Thai") : QStringLiteral("Noto Sans"));
  // Pixels rather than points: the PDF writer runs at 72 dots per inch, so a size of 58 comes out
  // as 58 points on the page.
  font.setPixelSize(size);
  font.setWeight(hasThai(text) && thaiFace ? QFont::Bold : weight);
  return font;
}

// setUp() gives the same "Decks" folder to the deck model as its root, so the two paths change
// together. Both availability flags are false whatever is installed, which keeps the import
// independent of the machine.
DeckImportOptions importOptions(const fs::path& folder) {
  DeckImportOptions options;
  options.root = folder / "Decks";
  options.keynoteAvailable = false;
  options.powerPointAvailable = false;
  options.jsonTheme = DeckRendering::Theme::stage;
  return options;
}

// Gives none when QUORVELLA_DEMO_DECK is unset, names no regular file or can't be imported; deck()
// then draws its own PDF instead.
std::optional<std::pair<SlideDeck, fs::path>> suppliedDeck(const fs::path& folder) {
  const auto file = demoEnv("QUORVELLA_DEMO_DECK");
  std::error_code error;
  // With the error_code overload a path that can't be examined counts as no file instead of
  // throwing.
  if (!file || !fs::is_regular_file(*file, error)) return std::nullopt;
  ImportedDeck imported;
  try {
    imported = importDeckFile(*file, importOptions(folder));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // Regrouping comes before the notes, because these go by position in the regrouped list and not
  // by imported page.
  std::vector<Slide> slides = demo::regroup(imported.deck.slides, demo::buildCounts(demoEnv("QUORVELLA_DEMO_DECK_BUILDS")));
  for (std::size_t i = 0; i < slides.size() && i < std::size(suppliedNotes); ++i) slides[i].notes = suppliedNotes[i];
  imported.deck.slides = std::move(slides);
  imported.deck.sourceName = DemoSnapshot::sourceName;
  try {
    DeckFolder::save(imported.deck, imported.folder);
  } catch (const std::exception&) {
    // The regrouped deck is still shown; only its stored copy keeps the import's slides.
  }
  return std::make_pair(std::move(imported.deck), std::move(imported.folder));
}

}  // namespace

// ---- sample content ----

QuestionFull DemoSnapshot::thaiQuestion(std::int64_t likes, bool answered, bool pinned) {
  // The id stays "qth" on each call, so a later step with more likes shows the same question grown
  // and not a new one. Its creation time, 5.0, is later than the 2.0 to 4.0 of otherQuestions().
  QuestionFull q = question("qth", Author{"d1", thaiAsker, "cat", "#F9606C", "th"}, "th",
                            "แอปยังใช้ได้ไหมถ้าสัญญาณเน็ตต่างจังหวัดไม่ค่อยดี",
                            {{"en", "Does the app still work when the signal upcountry is patchy?"}}, likes, 5.0);
  q.answered = answered;
  q.pinned = pinned;
  return q;
}

// The like counts come from the base figures 11, 8 and 5 through `factor`, so one number moves all
// three questions together.
std::vector<QuestionFull> DemoSnapshot::otherQuestions(double factor) {
  return {
      question("qes", Author{"d2", "Lucía", "frog", "#45C2F9", "es"}, "es",
               "¿Cómo manejan los pagos con QR entre países?",
               {{"en", "How do you handle QR payments across countries?"}}, demo::likes(factor, 11), 2.0),
      question("qzh", Author{"d3", "张伟", "owl", "#3366FF", "zh"}, "zh",
               "东南亚用户更常用 LINE 还是 WhatsApp？",
               {{"en", "Do people in Southeast Asia use LINE or WhatsApp more?"}}, demo::likes(factor, 8), 3.0),
      question("qen", Author{"d4", "Tom", "fox", "#FF7A59", "en"}, "en",
               "Any tips for Thai text rendering on cheap Android phones?", {}, demo::likes(factor, 5), 4.0),
  };
}

// Fixed lists in place of what the machine offers. The target languages that setUp() chooses, th,
// es, zh and ja, are all among these ten.
void DemoSnapshot::sampleLanguages(AppModel& model) {
  const std::vector<std::string> langs = {"ar", "de", "en", "es", "fr", "ja", "ko", "th", "vi", "zh"};
  model.setTranslationLanguages(langs, std::set<std::string>(langs.begin(), langs.end()), {});
  model.languages().setSpeechLocalesForRender({SpeechLocale("en_US"), SpeechLocale("th_TH"), SpeechLocale("es_ES")});
}

// The order matters: the config's polls must be set before makeShows(), which copies them into the
// first show. Deck and past talk come last, and when either can't be made the rest still stands.
void DemoSnapshot::setUp(AppModel& model, const fs::path& demoDir) {
  sampleLanguages(model);

  // One settings write per field, as a presenter's edits would come.
  setting(model, [](Config& c) { c.presenterLocale = "en_US"; });
  setting(model, [](Config& c) { c.linkMode = LinkMode::publicLink; });
  setting(model, [](Config& c) { c.llmProvider = LLMProvider::claude; });
  model.languages().setMissingPairsForRender({});
  model.languages().setUntranslatedForRender({});
  setting(model, [](Config& c) { c.title = title; });
  setting(model, [](Config& c) { c.presenterName = presenterName; });
  setting(model, [](Config& c) { c.slug = slug; });
  setting(model, [](Config& c) { c.targetLangs = {"th", "es", "zh", "ja"}; });
  setting(model, [](Config& c) { c.glossary = {"MKM", "PromptPay", "LINE", "Grab"}; });
  setting(model, [](Config& c) { c.talkPlan = talkPlan(); });
  setting(model, [](Config& c) { c.polls = pollDrafts(); });

  makeShows(model, demoDir);

  // The deck gets a folder of its own because deck() deletes whatever that folder holds before it
  // starts.
  if (auto made = deck(demoDir / "demo-deck")) {
    model.deck().setRoot(demoDir / "demo-deck" / "Decks");
    model.deck().set(made->first, made->second);
    model.setPresentation(Presentation::fromDeck(made->first));
  }

  if (EventStore* store = model.store()) {
    try {
      // Each call writes another finished session to the store, and its id is then selected in the
      // library.
      model.recap().setSelected(recap(*store)->id());
    } catch (const std::exception&) {
      // No past talk to select; the library shows what the store holds.
    }
  }
}

// Sets the model to one moment of the talk from `step`, replacing questions, captions, poll,
// alerts and phones instead of adding to them. setUp() has to run first, since the timer is made
// from the config's talk plan.
void DemoSnapshot::live(AppModel& model, const demo::LiveStep& step) {
  RoomInfo room;
  room.slug = slug;
  room.title = title;
  room.presenterName = presenterName;
  room.presenterLang = "en";
  room.languages = {"en", "th", "es", "zh", "ja"};
  room.llmEnabled = true;
  room.live = true;
  room.attendeeCount = step.attendees;
  model.setRoom(room);
  model.setJoinURL(std::string(joinURL));
  model.setRelayStateForRender(RelayClient::State::connected);
  model.setAudienceForRender(step.attendees, demo::audienceByLang(step.attendees));
  model.captions().setTranscribing(true);
  model.setLevelForRender(demo::micLevel(step.lines));

  std::vector<QuestionFull> questions;
  if (step.thai) questions.push_back(thaiQuestion(step.thaiLikes, false, step.pinned));
  if (step.others > 0) {
    // While `others` is below 1, questions that come out with no likes are held back, so the list
    // fills as the factor grows. From 1 on all three are shown.
    for (QuestionFull& q : otherQuestions(step.others))
      if (q.likes > 0 || step.others >= 1) questions.push_back(std::move(q));
  }
  model.setQuestions(std::move(questions));

  std::vector<TranscriptLine> lines;
  // Line ids count from 1 and the table from 0, hence captions[i - 1]. captionCount() must not go
  // above the six rows of the table.
  for (std::int64_t i = 1; i <= demo::captionCount(step.lines); ++i) {
    TranscriptLine line;
    line.id = i;
    line.text = captions[i - 1].en;
    line.final = demo::captionFinal(i, step.lines);
    lines.push_back(std::move(line));
  }
  model.captions().setLines(std::move(lines));

  const Instant now = systemNow();
  // The marks fit the plan: at 0 lines the talk began 1200 s ago, "Welcome" ended after 1200 −
  // 1020 = 180 s (3 minutes) and "The region" after another 1020 − 420 = 600 s (10 minutes).
  // "Three rules" has then run for 7 of its 15 minutes. Each caption line moves the start back by
  // 4 s.
  model.setTimer(StageSample::running(model.config().talkPlan, addSeconds(now, -(4.0 * double(step.lines) + 1200)),
                                      {addSeconds(now, -1020), addSeconds(now, -420)}));
  // The same instant as for the timer, the poll and the alert, so the times on screen agree with
  // each other.
  model.setNow(now);

  // Done on each step, so a step without a poll shows none even after one that had it.
  model.polls().reset();
  if (step.poll) {
    const std::string state = step.pollOpen ? "open" : "closed";
    PollFull poll = StageDemoRecord::samplePoll(state);
    PollTally tally = StageDemoRecord::sampleTally(*step.poll, state);
    // Only an open poll gets a closing time here: 38 s ahead in milliseconds, so (1,000 + 38) *
    // 1000 = 1,038,000 at 1,000 s. The chained assignment keeps poll and tally equal.
    if (step.pollOpen) poll.closesAt = tally.closesAt = (secondsSince1970(now) + 38) * 1000;
    model.polls().restore(poll, tally);
  }

  // Starts from an empty centre and not from the model's, so repeated steps don't pile up the same
  // alert.
  AlertCenter alerts;
  if (step.thai) alerts.post(AlertCenter::Alert::make(AlertCenter::Kind::questions, "New question in Thai", now, 1));
  model.setAlerts(std::move(alerts));
  // Walks a copy of the open ids, because closing a panel may change the collection they come
  // from. The three panels of the demo are opened after that, whatever was open before.
  for (const std::string& id : std::set<std::string>(model.panelWiring().openPanels())) model.panelWiring().setPanelOpen(id, false);
  for (const char* id : {"qr", "captions", "timer"}) model.panelWiring().setPanelOpen(id, true);

  CompanionHost& host = model.companions();
  std::vector<CompanionHost::Phone> phones;
  if (step.phones) {
    auto phone = [&](std::string id, std::string name, std::string kind, std::vector<companion::CompanionRole> roles,
                     std::string link) {
      CompanionHost::Phone p;
      p.id = std::move(id);
      p.name = std::move(name);
      p.model = std::move(kind);
      p.roles = std::move(roles);
      p.connected = true;
      p.link = std::move(link);
      p.lastSeen = now;
      phones.push_back(std::move(p));
    };
    using companion::CompanionRole;
    phone("ph1", std::string(presenterGivenName) + "'s iPhone", "iPhone 17 Pro",
          {CompanionRole::timer, CompanionRole::remote}, "Direct \u00B7 TLS");
    phone("ph2", "Stage iPad", "iPad Pro", {CompanionRole::display}, "Direct \u00B7 TLS");
    phone("ph3", std::string(thaiAsker) + "'s iPhone", "iPhone 15", {CompanionRole::alerts}, "Relay \u00B7 sealed");
  }
  // Called for a step without phones too: the empty list then takes away those of an earlier step.
  host.setPhones(std::move(phones));
  host.setCode(pairingCode);
}

// ---- deck ----

bool DemoSnapshot::writeSamplePDF(const fs::path& file) {
  QPdfWriter writer(QString::fromStdString(file.string()));
  writer.setResolution(72);  // one unit is one point
  // Size and margins are set before painting begins, so that the first page has them as well.
  // ExactMatch keeps Qt from replacing 960 × 540 with a standard size close to it.
  writer.setPageSize(QPageSize(QSizeF(960, 540), QPageSize::Point, QString(), QPageSize::ExactMatch));
  // Without margins the origin is the corner of the page, so the background fill reaches all four
  // edges.
  writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
  writer.setCreator(QStringLiteral("Quorvella"));
  QPainter p;
  // The file is opened at this point, so a path that can't be written to shows up here as false.
  if (!p.begin(&writer)) return false;
  // The page's own coordinates run downwards from the top: y = 540 − height above the bottom.
  auto fromBottom = [](double y) { return 540.0 - y; };
  bool first = true;
  int index = 0;
  for (const SlideRow& row : slideRows) {
    ++index;
    // The painter already stands on a first page, so a new one is asked for from the second row
    // on. Six rows thus give six pages and no blank one.
    if (!first && !writer.newPage()) return false;
    first = false;
    p.fillRect(QRectF(0, 0, 960, 540), QColor::fromRgbF(float(row.r), float(row.g), float(row.b)));
    // `index` counts from 1, so 4 is the light page, where white text could hardly be read.
    const QColor text = index == 4 ? QColor::fromRgbF(0.11f, 0.10f, 0.09f) : QColor(Qt::white);
    p.fillRect(QRectF(72, fromBottom(388), 64, 8), QColor::fromRgbF(0.27f, 0.76f, 0.98f));
    const struct {
      double baseline;
      int size;
      QFont::Weight weight;
      double opacity;
    } lines[] = {{290, 58, QFont::ExtraBold, 1}, {222, 58, QFont::ExtraBold, 1}, {150, 26, QFont::DemiBold, 0.75}};
    for (int k = 0; k < 3; ++k) {
      const QString line = QString::fromUtf8(row.lines[k]);
      p.setFont(slideFont(line, lines[k].size, lines[k].weight));
      QColor c = text;
      // Set on a copy of the text colour for each line, so the 0.75 of the third line doesn't
      // carry over to the next page.
      c.setAlphaF(float(lines[k].opacity));
      p.setPen(c);
      p.drawText(QPointF(72, fromBottom(lines[k].baseline)), line);
    }
  }
  // Ending the painter finishes the PDF, so its result decides whether the file counts as written.
  // deck() imports the file right after.
  return p.end();
}

// Empties `folder` completely before building, so it must be one that belongs to the demo alone.
// Errors from removing and creating are passed over; a folder that can't be used shows up later,
// when the import or the PDF fails.
std::optional<std::pair<SlideDeck, fs::path>> DemoSnapshot::deck(const fs::path& folder) {
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder, ignored);
  // A supplied deck wins over the drawn one. Its file has to lie outside `folder`, which was
  // cleared just before.
  if (auto supplied = suppliedDeck(folder)) return supplied;

  const fs::path pdf = folder / "Building for Southeast Asia.pdf";
  if (!writeSamplePDF(pdf)) return std::nullopt;
  ImportedDeck imported;
  try {
    imported = importDeckFile(pdf, importOptions(folder));
  } catch (const std::exception&) {
    return std::nullopt;
  }
  // There are three notes for six pages, so the first three pages get one and the others keep what
  // the import gave them.
  for (std::size_t i = 0; i < imported.deck.slides.size() && i < std::size(builtInNotes); ++i)
    imported.deck.slides[i].notes = builtInNotes[i];
  // Notes and name are set in the returned deck alone; unlike suppliedDeck(), this path doesn't
  // save them to the imported folder.
  imported.deck.sourceName = sourceName;
  return std::make_pair(std::move(imported.deck), std::move(imported.folder));
}

// ---- shows and past session ----

void DemoSnapshot::openShows(AppModel& model, StageController* stage, const fs::path& dir, std::vector<StageShow> shows,
                             std::optional<Instant> savedAt) {
  // The "shows" folder is cleared even when nothing is opened afterwards, so shows from an earlier
  // run don't come back.
  const fs::path root = dir / "shows";
  std::error_code ignored;
  fs::remove_all(root, ignored);
  // Covers the null from controllerOf() and also protects shows.front() below, which needs at
  // least one show.
  if (!stage || shows.empty()) return;
  // Has to come before the loop that saves, which goes through stage->store().
  stage->setStore(ShowStore(root));
  // A reference into the list and not a copy: the saving loop assigns the stored version back to
  // the same element, so open(first) gets what was saved, or the unsaved show when saving failed.
  StageShow& first = shows.front();
  // Polls the show already has are dropped, so that it ends up with the config's polls and no
  // others.
  first.polls.clear();
  for (const PollDraft& d : model.config().polls) {
    ShowPoll p;
    p.kind = d.kind;
    p.question = d.question;
    p.options = d.options;
    p.duration = d.duration;
    first.polls.push_back(std::move(p));
  }
  for (StageShow& show : shows) {
    try {
      // With `savedAt` all shows carry the same time; without it each one takes the clock at its
      // own save.
      show = stage->store().save(show, savedAt.value_or(systemNow()));
    } catch (const std::exception&) {
      // The library page shows what could be saved; the rest is drawn from memory.
    }
  }
  stage->open(first);
}


// The talk began 7200 s ago and closes 3000 s after its start, which is the 50 minutes of
// talkPlan(). Questions are logged at 1500 s and 1600 s, so the entries go in by time and before
// the session is closed.
std::shared_ptr<Session> DemoSnapshot::recap(EventStore& store) {
  const Instant start = addSeconds(systemNow(), -7200);
  // Takes the first five captions; the sixth breaks off in mid-sentence and has no translations.
  std::shared_ptr<Session> session = RecapSample::started(store, start, title, presenterName, slug,
                                                          {"en", "th", "es", "zh"}, std::span(captions, 5), 60);
  store.append(*session, LogEntry{0, addSeconds(start, 1500), "question", encodePayload(thaiQuestion(23, true, false)), true});
  // A factor of 1.6 stands for a late point in the talk, and all three questions are logged,
  // without the filter that live() applies.
  for (const QuestionFull& q : otherQuestions(1.6))
    store.append(*session, LogEntry{0, addSeconds(start, 1600), "question", encodePayload(q), true});
  // The counts by language add up to the first figure: 26 + 19 + 8 + 7 + 4 = 64. The draft has a
  // summary in English, Thai and Spanish, with none for Chinese, though the session lists it.
  RecapSample::closeWithDraft(
      store, *session,
      SessionAggregates{64, {{"th", 26}, {"en", 19}, {"es", 8}, {"zh", 7}, {"ja", 4}}, 4, 5, std::nullopt},
      addSeconds(start, 3000), {
      {"en",
       "- The region is mobile-first: design for the phone in someone's pocket.\n"
       "- A dropped network is normal; offline is a feature.\n"
       "- Let people pay the way they already pay: PromptPay, QRIS and VietQR.\n"
       "- Top question, asked in Thai: does the app still work when the signal upcountry is patchy?"},
      {"th",
       "- ภูมิภาคนี้ใช้มือถือเป็นหลัก: ออกแบบสำหรับโทรศัพท์ที่อยู่ในกระเป๋าของผู้คน\n"
       "- เครือข่ายหลุดเป็นเรื่องปกติ การใช้งานแบบออฟไลน์คือฟีเจอร์\n"
       "- ให้ผู้คนจ่ายเงินแบบที่เขาจ่ายกันอยู่แล้ว: PromptPay, QRIS และ VietQR"},
      {"es",
       "- La región es mobile-first: diseña para el teléfono que alguien lleva en el bolsillo.\n"
       "- Que la red se caiga es normal; funcionar sin conexión es una ventaja.\n"
       "- Deja que la gente pague como ya paga: PromptPay, QRIS y VietQR."},
                              });
  return session;
}

}  // namespace qv
