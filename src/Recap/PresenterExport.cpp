#include "Recap/PresenterExport.h"

#include <QFile>
#include <QPointer>

#include <filesystem>

#include "Platform/Defaults/AtomicFile.h"
#include "Platform/OffMain.h"
#include "Recap/DetachedTalks.h"
#include "Recap/RecapPDF.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/Err.h"
#include "Shared/QuorvellaBundle.h"
#include "Shared/RecapDocument.h"

namespace qv::PresenterExport {

namespace {

namespace fs = std::filesystem;

void writeAtomically(const fs::path& file, std::string_view bytes) {
  if (const auto failure = writeFileAtomically(QString::fromStdString(file.string()), bytes)) {
    throw Err("Couldn't write " + file.filename().string() + ": " + *failure + ".");
  }
}

void writePlain(const fs::path& file, const QByteArray& bytes) {
  QFile out(QString::fromStdString(file.string()));
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(bytes) != bytes.size() || !out.flush()) {
    throw Err("Couldn't write " + file.filename().string() + ": " + out.errorString().toStdString() + ".");
  }
}

// A language code as a file-name part: an imported session can carry any text as a language.
bool safeFilePart(const std::string& code) {
  if (code.empty() || code.size() > 35) return false;
  for (char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

QCoro::Task<QByteArray> pdfOf(std::string html) {
  RecapPDF renderer;
  co_return co_await renderer.render(std::move(html));
}

// What the export writes, made off the main thread from a copy of the session.
struct Prepared {
  RecapDocument document;
  std::string presenterHTML;
  std::vector<std::pair<std::string, std::string>> onePagers;  // language, page
};

ServiceThread& exportThread() {
  static ServiceThread& thread = ServiceThread::forProcess("quorvella.recap.export");
  return thread;
}

}  // namespace

QCoro::Task<std::string> write(std::shared_ptr<Session> session, EventStore* store, std::string folder, Instant now) {
  if (!store || !session) throw Err("No event store");
  // Everything is read before the first wait: a copy of the session and its log, so a session
  // changed or deleted meanwhile changes nothing of what this export writes. Reading the log is
  // one query; decoding it, building the documents and writing the files run off the main
  // thread, in a store of their own.
  DetachedTalks detached = DetachedTalks::of(*session, store);
  session.reset();
  auto prepare = [detached = std::move(detached), folder, now]() {
    const std::shared_ptr<Session>& copy = detached.sessions.front();
    EventStore own(true, std::nullopt, false);
    detached.insertInto(own);
    Prepared out{RecapDocument(*copy, own), {}, {}};
    const std::string bundle = QuorvellaBundle::encode(QuorvellaBundle::document(*copy, &own, now));
    const std::optional<RecapArtifact> recap = copy->recap();
    const bool released = recap && recap->status == RecapArtifact::Status::released;

    const fs::path dir(folder);
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec || !fs::is_directory(dir)) {
      throw Err("Couldn't create the export folder " + folder + ": " + (ec ? ec.message() : "not a folder") + ".");
    }
    const RecapDocument& document = out.document;
    writeAtomically(dir / "session.json", bundle);
    writeAtomically(dir / "questions.csv", document.questionsCSV());
    writeAtomically(dir / "transcript.csv", document.transcriptCSV());
    writeAtomically(dir / "polls.csv", document.pollsCSV());
    writeAtomically(dir / "replies.csv", document.repliesCSV());
    writeAtomically(dir / "session.md", document.markdown());
    out.presenterHTML = document.presenterHTML();
    if (released) {
      for (const std::string& lang : document.languages) {
        if (!safeFilePart(lang)) continue;
        std::string page = document.onePagerHTML(lang);
        writeAtomically(dir / ("recap-" + lang + ".html"), page);
        out.onePagers.emplace_back(lang, std::move(page));
      }
    }
    return out;
  };
  Prepared prepared = co_await offMain(exportThread(), std::move(prepare));

  const fs::path dir(folder);
  writePlain(dir / "session.pdf", co_await pdfOf(std::move(prepared.presenterHTML)));
  for (auto& [lang, page] : prepared.onePagers)
    writePlain(dir / ("recap-" + lang + ".pdf"), co_await pdfOf(std::move(page)));
  co_return folder;
}

}  // namespace qv::PresenterExport
