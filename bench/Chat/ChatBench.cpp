// Attendee chat under load: the application model live on its in-process relay on loopback, 200
// attendees in 100 matched pairs (es, en, ca), each writing a message every 5 s; every message's
// translation job is answered on this machine through the real Apertium translator. Measures jobs
// per second and the time from an attendee's "chat.message" to the reader's translated copy, then
// feeds the same texts straight through the translator for the pipeline's own throughput.
//
// Run: chat_bench [seconds of load, default 30]. The attendees' sockets share the process and
// its event loop with the model, so the latencies include their work too.

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebSocket>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "App/AppModel.h"
#include "BenchModel.h"
#include "Chat/ChatModel.h"
#include "Platform/Defaults/UserDefaults.h"
#include "Platform/Translation/ApertiumTranslation.h"
#include "Platform/Translation/Translator.h"
#include "Shared/Speech/SpeechEngine.h"
#include "UiBench.h"

using namespace qv;
using Steady = std::chrono::steady_clock;

namespace {

// Runs the event loop on this thread until the condition holds or the limit passes, and returns
// false only on the limit. The condition is tested before the clock, so one that is already true
// succeeds whatever the limit. It is tested again after each pass of at most 5 ms, so it should be
// cheap and free of side effects that cannot be repeated.
bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = Steady::now() + limit;
  while (!done()) {
    if (Steady::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

// Waiting has to keep events moving: the model, its relay and the attendees' sockets share this
// loop, so a plain sleep would stall the very work being measured.
void runFor(std::chrono::milliseconds time) {
  const auto end = Steady::now() + time;
  while (Steady::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The first index is a language in the order of kLangs, so the rows of both arrays must stay
// aligned; the second picks one of four sentences.
const char* kTexts[3][4] = {
    {"Hola, ¿dónde nos vemos después de la charla?", "Me gustó mucho la parte sobre las ciudades.",
     "¿Tienes las diapositivas de hoy?", "Estoy cerca de la puerta principal."},
    {"Hi, where shall we meet after the talk?", "I really liked the part about the cities.",
     "Do you have the slides from today?", "I am near the main door."},
    {"Hola, on ens trobem després de la xerrada?", "M'ha agradat molt la part sobre les ciutats.",
     "Tens les diapositives d'avui?", "Soc a prop de la porta principal."},
};
const char* kLangs[3] = {"es", "en", "ca"};

// Socket handlers keep raw pointers to these objects, so each must stay at one address for the
// run. That is why main holds them through unique_ptr: a growing vector then moves the pointers,
// not the attendees.
struct Attendee {
  std::string uid;
  int lang = 0;
  std::unique_ptr<QWebSocket> socket = std::make_unique<QWebSocket>();
  // Each text frame received, oldest first; nothing is dropped during the run.
  std::vector<QJsonObject> frames;
  std::string chatId;
  std::string peer;

  void send(const std::string& json) { socket->sendTextMessage(QString::fromStdString(json)); }
  // Returns the oldest matching frame, or null if there is none. The pointer leads into the frames
  // vector, so it holds only until the next frame is appended: use it before events run again.
  const QJsonObject* find(const QString& type, const std::function<bool(const QJsonObject&)>& match = {}) const {
    for (const QJsonObject& f : frames)
      if (f["type"].toString() == type && (!match || match(f))) return &f;
    return nullptr;
  }
};

// A speaker who says one final caption line every second, so caption latency can be measured
// beside the chat load.
struct CaptionClock {
  // Send time by the line's full text. The running number in each line keeps the keys distinct.
  std::map<std::string, Steady::time_point> spokenAt;
  // Where caption latencies go at the moment; null means none are recorded. Switching the pointer
  // is how main separates the quiet phase from the loaded one.
  std::vector<double>* sink = nullptr;
  int spoken = 0;
};
CaptionClock captions;

class PacedEngine : public SpeechEngine {
 public:
  // Finishes at once and leaves the timer to produce the lines, the first of them one second after
  // the start.
  QCoro::Task<void> start(SpeechLocale, std::vector<std::string>) override {
    timer_ = std::make_unique<QTimer>();
    QObject::connect(timer_.get(), &QTimer::timeout, [this] {
      const std::string text =
          "Line " + std::to_string(++captions.spoken) + " of the talk is about the streets of the old city.";
      // Stamped before the event is handed over, so the latency includes all the model does with
      // the line.
      captions.spokenAt[text] = Steady::now();
      if (onEvent) onEvent(TranscriptEvent::makeFinal(text));
    });
    timer_->start(1000);
    co_return;
  }
  // Destroying the timer also ends its connection, so the lambda holding this engine's address
  // cannot fire afterwards.
  QCoro::Task<void> stop() override {
    timer_.reset();
    co_return;
  }

 private:
  std::unique_ptr<QTimer> timer_;
};

using bench::percentile;

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // The floor is one full 5 s round. Text that is no number reads as 0 and so gives 5 as well.
  const int seconds = argc > 1 ? std::max(5, std::atoi(argv[1])) : 30;
  // Declared before the model because the options point into its defaults and secrets; locals are
  // destroyed in reverse order, so it goes last.
  bench::BenchHome home;

  AppModel::Options options = home.modelOptions("chat_bench");
  // The shared options switch the microphone off; that setting is taken out here because this run
  // brings its own speech engine.
  options.environment->erase("QUORVELLA_NO_MIC");
  options.makeEngine = [] { return std::make_shared<PacedEngine>(); };
  AppModel model(std::move(options));
  model.updateConfig([](Config& c) {
    // The slug must equal the room name in the attendees' socket address below.
    bench::setBenchTalk(c, {.slug = "chat-bench", .targetLangs = std::vector<std::string>{"es", "ca"}});
  });
  if (!runUntil([&] { return model.appleLangs().count("es") && model.appleLangs().count("ca"); }, std::chrono::seconds(60))) {
    std::fprintf(stderr, "apertium-eng-spa and apertium-eng-cat are needed\n");
    return 1;
  }
  model.goLive();
  if (!runUntil([&] { return model.relayState() == RelayClient::State::connected; }, std::chrono::seconds(20))) {
    std::fprintf(stderr, "not live: %s\n", model.lastError().value_or("no error").c_str());
    return 1;
  }
  // The configured port is 0, which lets the system choose, so the real number is read once the
  // relay is connected.
  const std::uint16_t port = *model.hostedPort();

  // 200 attendees, in 100 pairs of two different languages.
  std::vector<std::unique_ptr<Attendee>> people;
  for (int i = 0; i < 200; ++i) {
    auto a = std::make_unique<Attendee>();
    char uid[32];
    std::snprintf(uid, sizeof uid, "bench-%06d", i);
    a->uid = uid;
    // Partners are one step apart in kLangs, so they never share a language: attendees 0 and 1 get
    // 0 and 1 (es, en), 2 and 3 get 1 and 2 (en, ca), 4 and 5 get 2 and 0 (ca, es).
    a->lang = (i / 2 + (i % 2)) % 3;
    Attendee* raw = a.get();
    QObject::connect(raw->socket.get(), &QWebSocket::textMessageReceived, [raw](const QString& text) {
      raw->frames.push_back(QJsonDocument::fromJson(text.toUtf8()).object());
    });
    raw->socket->open(QUrl(QString::fromStdString("ws://127.0.0.1:" + std::to_string(port) + "/ws?v=2&room=chat-bench&uid=" +
                                                  a->uid + "&secret=secret-of-" + a->uid + "-0123456789")));
    people.push_back(std::move(a));
  }
  if (!runUntil([&] {
        return std::all_of(people.begin(), people.end(),
                           [](const auto& a) { return a->socket->state() == QAbstractSocket::ConnectedState; });
      },
      std::chrono::seconds(30)))
    return 1;
  for (auto& a : people)
    a->send(R"({"type":"profile.update","profile":{"name":"N","avatar":"fox","color":"#112233","lang":")" +
            std::string(kLangs[a->lang]) + R"("}})");
  runUntil([&] { return std::all_of(people.begin(), people.end(), [](const auto& a) { return a->find("welcome"); }); },
           std::chrono::seconds(30));

  // Each pair meets over the asker's question and opens its chat.
  for (int p = 0; p < 100; ++p) {
    Attendee& asker = *people[2 * p];
    Attendee& liker = *people[2 * p + 1];
    asker.send(R"({"type":"question.ask","text":"Question )" + std::to_string(p) + R"("})");
    // An upsert can carry someone else's question, so the asker's own is picked by its flag.
    auto mine = [](const QJsonObject& f) { return f["question"].toObject()["mine"].toBool(); };
    runUntil([&] { return asker.find("question.upsert", mine); }, std::chrono::seconds(10));
    const QString qid = asker.find("question.upsert", mine)->value("question").toObject()["id"].toString();
    liker.send(R"({"type":"question.like","id":")" + qid.toStdString() + R"(","like":true})");
    runFor(std::chrono::milliseconds(20));
    liker.send(R"({"type":"meet.request","questionId":")" + qid.toStdString() + R"("})");
    std::string mid;
    // Goes through all of the asker's frames on each test and keeps the first match of the latest
    // update that lists one.
    runUntil(
        [&] {
          for (const QJsonObject& f : asker.frames) {
            if (f["type"].toString() != "meet.update") continue;
            QJsonArray m = f["meet"].toObject()["matches"].toArray();
            if (!m.isEmpty()) mid = m[0].toObject()["id"].toString().toStdString();
          }
          return !mid.empty();
        },
        std::chrono::seconds(10));
    asker.send(R"({"type":"meet.respond","matchId":")" + mid + R"(","accept":true})");
    runFor(std::chrono::milliseconds(20));
    liker.send(R"({"type":"chat.open","peer":")" + asker.uid + R"("})");
    runUntil([&] { return liker.find("chat.upsert") && asker.find("chat.upsert"); }, std::chrono::seconds(10));
    if (!liker.find("chat.upsert")) {
      std::fprintf(stderr, "pair %d did not open its chat\n", p);
      return 1;
    }
    liker.chatId = asker.chatId = liker.find("chat.upsert")->value("chat").toObject()["id"].toString().toStdString();
    liker.peer = asker.uid;
    asker.peer = liker.uid;
  }
  // Attendee 0 (Spanish) reads the captions.
  QObject::connect(people[0]->socket.get(), &QWebSocket::textMessageReceived, [](const QString& text) {
    // A cheap text search first, so that the many other frames are not parsed inside the loop
    // being measured.
    if (!captions.sink || !text.contains(QLatin1String("\"segment\""))) return;
    const QJsonObject seg = QJsonDocument::fromJson(text.toUtf8()).object()["segment"].toObject();
    // Partials, and lines whose text still equals the source, are not yet a translated caption.
    if (!seg["final"].toBool() || seg["text"].toString() == seg["source"].toString()) return;
    auto it = captions.spokenAt.find(seg["source"].toString().toStdString());
    if (it == captions.spokenAt.end()) return;
    captions.sink->push_back(std::chrono::duration<double, std::milli>(Steady::now() - it->second).count());
    // Removing the entry makes a line count once, even if its segment is sent again.
    captions.spokenAt.erase(it);
  });
  std::vector<double> captionsAlone, captionsWithChat;
  captions.sink = &captionsAlone;
  runFor(std::chrono::seconds(15));
  captions.sink = &captionsWithChat;
  std::printf("captions alone: %zu lines, p50 %.0f ms, p99 %.0f ms\n", captionsAlone.size(),
              percentile(captionsAlone, 0.5), percentile(captionsAlone, 0.99));
  std::printf("100 chats open; load for %d s\n", seconds);

  // Every attendee writes every 5 s, spread evenly; the reader's translated copy ends a sample.
  std::map<std::string, Steady::time_point> sentAt;
  std::map<std::string, Attendee*> readerOf;
  std::vector<double> latencies;
  for (auto& a : people) {
    Attendee* raw = a.get();
    QObject::connect(raw->socket.get(), &QWebSocket::textMessageReceived, [&, raw](const QString& text) {
      // Relies on compact JSON, without a space after the colon.
      if (!text.contains(QLatin1String("\"translated\":true"))) return;
      const QJsonObject f = QJsonDocument::fromJson(text.toUtf8()).object();
      const QJsonObject m = f["message"].toObject();
      const std::string key = m["original"].toString().toStdString();
      auto it = sentAt.find(key);
      // Only the partner's socket ends a sample; a copy reaching anyone else, the writer included,
      // is ignored.
      if (it == sentAt.end() || readerOf[key] != raw) return;
      latencies.push_back(std::chrono::duration<double, std::milli>(Steady::now() - it->second).count());
      sentAt.erase(it);
    });
  }
  const std::int64_t translatedBefore = model.chat().translated();
  const auto start = Steady::now();
  int round = 0;
  std::vector<std::string> texts;
  // Tested only between rounds, and a round once begun sends all 200 messages. With 5 s, round 0
  // has its last send due at 4975 ms, so a second round can still start.
  while (Steady::now() - start < std::chrono::seconds(seconds)) {
    for (int i = 0; i < 200; ++i) {
      // 200 sends 25 ms apart fill the 5 s exactly, 40 a second. Times count from the start, not
      // from the previous send, so a delay does not push later ones back: round 1, attendee 3 is
      // due at 5075 ms.
      const auto due = start + std::chrono::milliseconds(round * 5000 + i * 25);
      while (Steady::now() < due) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
      Attendee& a = *people[i];
      // The suffix makes each text unique, as it is the key for matching the translated copy.
      // Attendee 6 in round 1 writes sentence (1 + 6) % 4 = 3, ending in "#1-6".
      const std::string text = std::string(kTexts[a.lang][(round + i) % 4]) + " #" + std::to_string(round) + "-" +
                               std::to_string(i);
      sentAt[text] = Steady::now();
      readerOf[text] = people[i % 2 == 0 ? i + 1 : i - 1].get();
      // Kept in sending order, so entry i was written by attendee i % 200; the translator pass at
      // the end depends on this.
      texts.push_back(text);
      QJsonObject msg{{"type", "chat.message"}, {"chatId", QString::fromStdString(a.chatId)},
                      {"text", QString::fromStdString(text)}};
      a.socket->sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
    }
    ++round;
  }
  runUntil([&] { return sentAt.empty(); }, std::chrono::seconds(30));
  // Includes the wait for the last copies, so the rate covers the same span as the jobs counted.
  const double elapsed = std::chrono::duration<double>(Steady::now() - start).count();
  const std::int64_t jobs = model.chat().translated() - translatedBefore;
  std::printf("chat: %zu messages, %lld translations in %.1f s: %.1f jobs/s; to the reader's translated copy p50 %.0f ms, "
              "p99 %.0f ms; %zu never arrived\n",
              texts.size(), static_cast<long long>(jobs), elapsed, static_cast<double>(jobs) / elapsed,
              percentile(latencies, 0.5), percentile(latencies, 0.99), sentAt.size());

  captions.sink = nullptr;
  std::printf("captions during the chat load: %zu lines, p50 %.0f ms, p99 %.0f ms\n", captionsWithChat.size(),
              percentile(captionsWithChat, 0.5), percentile(captionsWithChat, 0.99));

  // A burst: every attendee writes at once, so the translator never waits for work.
  runFor(std::chrono::milliseconds(1100));
  // The handlers write to this same vector, so emptying it leaves only burst samples for the next
  // percentiles.
  latencies.clear();
  const std::int64_t burstBefore = model.chat().translated();
  const auto burstStart = Steady::now();
  // No events run inside this loop, so the first messages' latencies also contain the time taken
  // to queue the rest.
  for (int i = 0; i < 200; ++i) {
    Attendee& a = *people[i];
    const std::string text = std::string(kTexts[a.lang][i % 4]) + " #burst-" + std::to_string(i);
    sentAt[text] = Steady::now();
    readerOf[text] = people[i % 2 == 0 ? i + 1 : i - 1].get();
    QJsonObject msg{{"type", "chat.message"}, {"chatId", QString::fromStdString(a.chatId)},
                    {"text", QString::fromStdString(text)}};
    a.socket->sendTextMessage(QString::fromUtf8(QJsonDocument(msg).toJson(QJsonDocument::Compact)));
  }
  runUntil([&] { return sentAt.empty(); }, std::chrono::seconds(120));
  const double burstElapsed = std::chrono::duration<double>(Steady::now() - burstStart).count();
  const double burstRate = static_cast<double>(model.chat().translated() - burstBefore) / burstElapsed;
  std::printf("burst: 200 messages translated in %.2f s: %.1f jobs/s; p50 %.0f ms, p99 %.0f ms\n", burstElapsed,
              burstRate, percentile(latencies, 0.5), percentile(latencies, 0.99));

  // The same texts straight through the translator, one after the other as the chat model asks.
  std::size_t done = 0;
  const auto pipeStart = Steady::now();
  // The coroutine reaches its captures through this closure, so the closure must stay alive until
  // the last translation; a temporary lambda would leave them dangling. Awaiting each call keeps
  // one translation in flight at a time.
  auto feed = [&]() -> QCoro::Task<> {
    for (std::size_t i = 0; i < texts.size(); ++i) {
      // Text 205 came from attendee 5 (es), whose partner is attendee 4 (ca), so it is translated
      // from es to ca.
      const int from = people[i % 200]->lang;
      const int to = people[(i % 200) % 2 == 0 ? i % 200 + 1 : i % 200 - 1]->lang;
      co_await model.translator().translate(texts[i], kLangs[from], kLangs[to]);
      ++done;
    }
  };
  auto task = feed();
  runUntil([&] { return done == texts.size(); }, std::chrono::seconds(300));
  const double pipeElapsed = std::chrono::duration<double>(Steady::now() - pipeStart).count();
  std::printf("pipeline: %zu translations in %.1f s: %.1f per s; the chat burst reached %.0f%% of it\n", done,
              pipeElapsed, static_cast<double>(done) / pipeElapsed,
              100.0 * burstRate / (static_cast<double>(done) / pipeElapsed));
  model.endSession(false);
  // Lets events left by the end of the session run before the sockets and the model are destroyed.
  runFor(std::chrono::milliseconds(500));
  return 0;
}
