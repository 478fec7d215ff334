/*
 * Runs the snapshot mode from the command line to an exit status. runIfRequested finds the flag,
 * makes the folder and blocks in a local event loop while the coroutine run works; run builds its
 * own AppModel, fills the store through sample, writes the HTML pages as PDF and PNG, then draws
 * two widgets as PNG. The session has to be stored and selected before the views are made, as they
 * show what the model holds. Without a folder or a session the status is 1; a page that fails to
 * render is only logged.
 */
#include "Recap/RecapSnapshot.h"

#include <QCoroTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QProcessEnvironment>
#include <QVBoxLayout>

#include <cstdio>

#include "App/AppModel.h"
#include "Recap/HTMLPreview.h"
#include "Recap/HistoryView.h"
#include "Recap/RecapModel.h"
#include "UI/Style/SnapshotPNG.h"
#include "Recap/RecapPDF.h"
#include "Recap/RecapSample.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/Log.h"
#include "Shared/RecapDocument.h"
#include "UI/Style/StyleEnv.h"
#include "UI/ViewModelEnv.h"

namespace qv::RecapSnapshot {

namespace {

// Logged 40 seconds apart by sample, these seven lines start at 0 to 240 seconds, inside the
// talk's 300. Adding more than one line means moving the end or the spacing too.
const RecapSample::Line lines[] = {
    {"Welcome everyone, tonight is about running speech recognition entirely on your laptop.",
     "Bienvenidos a todos, esta noche hablamos de ejecutar el reconocimiento de voz íntegramente en tu portátil.",
     "ยินดีต้อนรับทุกคน คืนนี้เราจะพูดถึงการรู้จำเสียงพูดที่ทำงานบนแล็ปท็อปของคุณทั้งหมด"},
    {"Nothing leaves the machine, so private conversations stay private.",
     "Nada sale del equipo, así que las conversaciones privadas siguen siendo privadas.",
     "ไม่มีข้อมูลใดออกจากเครื่อง บทสนทนาส่วนตัวจึงยังคงเป็นส่วนตัว"},
    {"The Neural Engine handles transcription in real time with very little battery.",
     "El motor neuronal transcribe en tiempo real con muy poca batería.",
     "ชิปประมวลผลประสาทถอดเสียงแบบเรียลไทม์โดยใช้แบตเตอรี่น้อยมาก"},
    {"Translation also runs on device using the system language packs.",
     "La traducción también se ejecuta en el dispositivo con los paquetes de idioma del sistema.",
     "การแปลก็ทำงานบนอุปกรณ์เช่นกันโดยใช้ชุดภาษาของระบบ"},
    {"Let me show you the demo now.", "Ahora os enseño la demostración.", "ให้ผมสาธิตให้ดูตอนนี้เลย"},
    {"If the venue Wi-Fi fails, the phones can still join through the public link.",
     "Si falla el wifi del local, los teléfonos aún pueden unirse por el enlace público.",
     "ถ้า Wi-Fi ของสถานที่ใช้ไม่ได้ โทรศัพท์ก็ยังเข้าร่วมผ่านลิงก์สาธารณะได้"},
    {"Thanks for listening, let's take your questions.", "Gracias por escuchar, pasemos a vuestras preguntas.",
     "ขอบคุณที่รับฟัง มาตอบคำถามกันเลย"},
};

QuestionFull sampleQuestion(const std::string& id, const std::string& uid, const std::string& original,
                            const std::string& es, std::int64_t likes, bool answered, Instant createdAt) {
  QuestionFull q;
  q.id = id;
  q.author.uid = uid;
  q.author.name = "Mia";
  q.author.avatar = "fox";
  q.author.color = "#ff7a59";
  q.author.lang = "en";
  q.original = original;
  q.originalLang = "en";
  // Only the Spanish text is passed in; the Thai entry is the English question behind a "TH: "
  // prefix.
  q.texts = {{"es", es}, {"th", "TH: " + original}};
  q.likes = likes;
  q.answered = answered;
  // The record keeps milliseconds since 1970, hence the factor 1000 on the seconds.
  q.createdAt = secondsSince1970(createdAt) * 1000.0;
  return q;
}

// A view at its size in points, drawn at scale 2 on the window background.
QImage capture(AppModel& model, QWidget* view, QSize points) {
  auto host = std::make_unique<QWidget>();
  // show() below is still needed for Qt to polish and lay out the widgets; this attribute lets
  // that happen without a window appearing. It has to be set before the show.
  host->setAttribute(Qt::WA_DontShowOnScreen);
  setViewModel(host.get(), &model);
  style::StyledRoot::apply(host.get());
  auto* layout = new QVBoxLayout(host.get());
  layout->setContentsMargins(0, 0, 0, 0);
  // Adding the view to the layout makes the host its parent, so the caller's bare pointer is owned
  // from here on and the view is deleted with the host on return.
  layout->addWidget(view);
  host->setFixedSize(points);
  host->show();
  // Layout and posted events feed each other: handling events can change size hints, and a new
  // layout posts more events. Several rounds let nested widgets settle.
  for (int pass = 0; pass < 6; ++pass) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    host->layout()->activate();
  }
  // The attendee page preview is drawn by the offscreen browser: give it a moment.
  QElapsedTimer waited;
  // One clock serves all the previews, so the wait is at most about 5 seconds in total, not per
  // preview. A preview still empty by then is drawn as it is.
  waited.start();
  for (HTMLPreview* preview : view->findChildren<HTMLPreview*>()) {
    while (preview->image().isNull() && waited.elapsed() < 5000)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  // A preview image that has just arrived may trigger updates or a new layout, so the widgets
  // settle once more before they are drawn.
  for (int pass = 0; pass < 4; ++pass) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    host->layout()->activate();
  }
  // A 300 by 400 point view gives a 600 by 800 pixel image; with the ratio set to 2, the painter
  // still works in points.
  QImage image(points * 2, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(2);
  // render is called with DrawChildren alone, which leaves out the host's own background, so the
  // window colour is filled in first.
  image.fill(host->palette().color(QPalette::Window));
  QPainter p(&image);
  host->render(&p, QPoint(), QRegion(), QWidget::DrawChildren);
  return image;
}

// Renders one HTML document and writes its pages as prefix-p1.png, prefix-p2.png and so on, with
// the PDF beside them when asked. The parameters that change hands are taken so that the caller's
// co_await keeps the referenced folder and prefix alive until it ends.
QCoro::Task<> writePages(const QString& folder, const std::string& prefix, std::string html, bool keepPDF) {
  QByteArray pdf;
  try {
    RecapPDF renderer;
    pdf = co_await renderer.render(std::move(html));
  } catch (const std::exception& e) {
    log("snapshot-recap: " + prefix + ": " + e.what());
    co_return;
  }
  if (keepPDF) {
    QFile file(folder + "/" + QString::fromStdString(prefix) + ".pdf");
    if (file.open(QIODevice::WriteOnly)) file.write(pdf);
  }
  const std::vector<QByteArray> images = RecapPDF::pngs(pdf, 2, 1.5);
  for (std::size_t i = 0; i < images.size(); ++i) {
    QFile file(folder + "/" + QString::fromStdString(prefix) + "-p" + QString::number(i + 1) + ".png");
    if (file.open(QIODevice::WriteOnly)) file.write(images[i]);
  }
}

QCoro::Task<int> run(QString folder, std::vector<std::string> arguments) {
  AppModel::Options options;
  options.arguments = std::move(arguments);
  // A scripted run: an in-memory store, nothing saved.
  Environment environment;
  for (const QString& line : QProcessEnvironment::systemEnvironment().toStringList()) {
    const qsizetype eq = line.indexOf('=');
    // Splits at the first '=', so a value may itself contain one. Entries with no '=' or with
    // nothing before it are skipped.
    if (eq > 0) environment[line.left(eq).toStdString()] = line.mid(eq + 1).toStdString();
  }
  // Set after the copy so that it wins over an inherited value of the same name.
  environment["QUORVELLA_SNAPSHOT_RECAP"] = "1";
  options.environment = environment;
  options.installSignalHandlers = false;
  options.startMCP = false;
  AppModel model(std::move(options));
  EventStore* store = model.store();
  std::shared_ptr<Session> session;
  try {
    if (store) session = sample(*store);
  } catch (const std::exception& e) {
    log(std::string("snapshot-recap: ") + e.what());
  }
  // Covers both a missing store and a sample that threw. Past this point the store is non-null
  // too, since a session can only have come from it.
  if (!session) {
    std::printf("no store\n");
    co_return 1;
  }
  model.recap().setSelected(session->id());
  const RecapDocument doc(*session, *store);
  for (const char* lang : {"es", "th"})
    co_await writePages(folder, std::string("onepager-") + lang, doc.onePagerHTML(lang), true);
  co_await writePages(folder, "session", doc.presenterHTML(), false);

  // Done before the views are built, so that a capture doesn't catch one halfway through an
  // animation.
  style::setAnimationsEnabled(false);
  const QImage window = capture(model, new HistoryView(TalksEnv::of(model)), QSize(1120, 760));
  if (!window.isNull()) window.save(folder + "/talks-window.png", "PNG", style::snapshotPNGQuality);
  const QImage sidebar = capture(model, new HistorySidebar(TalksEnv::of(model)), QSize(300, 400));
  if (!sidebar.isNull()) sidebar.save(folder + "/talks-sidebar.png", "PNG", style::snapshotPNGQuality);
  std::printf("RECAP SNAPSHOT %s\n", folder.toStdString().c_str());
  co_return 0;
}

}  // namespace

std::shared_ptr<Session> sample(EventStore& store) {
  // The talk starts an hour ago and ends 300 seconds later, so it already lies 55 minutes in the
  // past when the snapshot is drawn.
  const Instant start = addSeconds(systemNow(), -3600);
  std::shared_ptr<Session> session = RecapSample::started(store, start, "Offline speech on this computer", "Jordan",
                                                          "quiet-harbor-42", {"en", "es", "th"}, lines, 40);
  const QuestionFull battery =
      sampleQuestion("q1", "uq1", "How much battery does it use?", "¿Cuánta batería consume?", 9, false, addSeconds(start, 150));
  // The same question, id "q1", is logged twice: as asked at 150 seconds with 9 likes, then as
  // answered at 245 seconds with 12. The second entry comes 5 seconds after the last transcript
  // line begins. "q2" stays unanswered.
  QuestionFull answered = battery;
  answered.likes = 12;
  answered.answered = true;
  const QuestionFull model =
      sampleQuestion("q2", "uq2", "Can I bring my own model?", "¿Puedo usar mi propio modelo?", 3, false, addSeconds(start, 200));
  store.append(*session, LogEntry{0, addSeconds(start, 150), "question", encodePayload(battery), true});
  store.append(*session, LogEntry{0, addSeconds(start, 245), "question", encodePayload(answered), true});
  store.append(*session, LogEntry{0, addSeconds(start, 200), "question", encodePayload(model), true});
  // The language counts add up to the first number: 20 + 14 + 8 = 42. Keep them in step when
  // changing either.
  RecapSample::closeWithDraft(
      store, *session, SessionAggregates{42, {{"en", 20}, {"es", 14}, {"th", 8}}, 2, 7, std::nullopt},
      addSeconds(start, 300), {
      {"en",
       "- Speech recognition and translation run **entirely on the laptop**.\n- Nothing leaves the machine.\n"
       "- Phones can join through the public link if Wi-Fi fails."},
      {"es",
       "- El reconocimiento de voz y la traducción funcionan **íntegramente en el portátil**.\n- Nada sale del "
       "equipo.\n- Los teléfonos pueden unirse por el enlace público si falla el wifi."},
      {"th",
       "- การรู้จำเสียงพูดและการแปลทำงาน**บนแล็ปท็อปทั้งหมด**\n- ไม่มีข้อมูลใดออกจากเครื่อง\n"
       "- โทรศัพท์เข้าร่วมผ่านลิงก์สาธารณะได้หาก Wi-Fi ใช้ไม่ได้"},
                              });
  return session;
}

std::optional<int> runIfRequested(const std::vector<std::string>& arguments) {
  auto at = std::find(arguments.begin(), arguments.end(), "--snapshot-recap");
  // The flag as the last argument, with no folder after it, counts as not asking for the mode.
  if (at == arguments.end() || at + 1 == arguments.end()) return std::nullopt;
  const QString folder = QDir::current().absoluteFilePath(QString::fromStdString(*(at + 1)));
  if (!QDir().mkpath(folder)) {
    std::fprintf(stderr, "quorvella: snapshot-recap: couldn't make the folder %s\n", folder.toStdString().c_str());
    return 1;
  }
  int status = 1;
  bool done = false;
  QEventLoop loop;
  // The lambda and the locals it captures by reference must outlive the coroutine, because its
  // frame refers to them after each suspension. They do, as this function stays in the loop until
  // the body is through.
  auto body = [&]() -> QCoro::Task<> {
    status = co_await run(folder, arguments);
    done = true;
    loop.quit();
  };
  auto task = body();
  // If the body finished without suspending, its quit() came before the loop ran and had no
  // effect; entering the loop then would wait forever.
  if (!done) loop.exec();
  return status;
}

}  // namespace qv::RecapSnapshot
