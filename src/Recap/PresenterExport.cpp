#include "Recap/PresenterExport.h"

#include <QPointer>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "Platform/Defaults/AtomicFile.h"
#include "Platform/HeldFolder.h"
#include "Platform/OffMain.h"
#include "Platform/OffscreenHtml/RendererLost.h"
#include "Platform/QuitSequence.h"
#include "Recap/DetachedTalks.h"
#include "Recap/ExportStaging.h"
#include "Recap/PartialExport.h"
#include "Recap/RecapPDF.h"
#include "Shared/EventStore.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/Log.h"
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

// A language code as a file-name part: an imported session can carry any text as a language.
bool safeFilePart(const std::string& code) {
  if (code.empty() || code.size() > 35) return false;
  for (char c : code) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Renderer& renderer() {
  static Renderer r;
  return r;
}

QCoro::Task<QByteArray> pdfOf(std::string html) {
  if (renderer()) co_return co_await renderer()(std::move(html));
  RecapPDF pdf;
  co_return co_await pdf.render(std::move(html));
}

// What the export writes, made off the main thread from a copy of the session.
struct Prepared {
  RecapDocument document;
  fs::path staging;
  std::vector<std::pair<std::string, std::string>> pdfs;  // file name, page
  std::vector<std::string> written;                        // file names
};

ServiceThread& exportThread() {
  static ServiceThread& thread = ServiceThread::forProcess("quorvella.recap.export");
  return thread;
}

// An export making its PDFs, as a quit finds it. Main thread.
struct UnderWay {
  fs::path staging;
  fs::path target;
  std::vector<std::string> pdfs;  // every PDF it makes, in order
  std::vector<std::string> made;  // of them, those in the staging folder
  bool taken = false;             // the quit moved it in
  std::shared_ptr<void> scratch;  // holds the scratch folder it stages in until its last move
};

std::vector<std::shared_ptr<UnderWay>>& underWay() {
  static std::vector<std::shared_ptr<UnderWay>> exports;
  return exports;
}

void forget(const std::shared_ptr<UnderWay>& state) { std::erase(underWay(), state); }

}  // namespace

std::vector<std::string> keepUnderWay() {
  std::vector<std::string> left;
  for (const std::shared_ptr<UnderWay>& u : underWay()) {
    if (u->taken) continue;
    u->taken = true;
    std::vector<std::string> missing;
    for (const std::string& pdf : u->pdfs)
      if (std::find(u->made.begin(), u->made.end(), pdf) == u->made.end()) missing.push_back(pdf);
    try {
      if (ExportStaging::commitCut(u->staging, u->target, missing))
        log("recap export: quitting, the export into " + u->target.string() + " keeps what was written" +
            (missing.empty() ? std::string() : ", without " + listedNames(missing)));
    } catch (const std::exception& e) {
      // Marked complete: the next launch finishes it.
      log(std::string("recap export: quitting: ") + e.what());
      left.push_back("the export into " + u->target.string());
    }
    u->scratch.reset();
  }
  underWay().clear();
  return left;
}

void setRenderer(Renderer r) { renderer() = std::move(r); }

QCoro::Task<std::string> write(std::shared_ptr<Session> session, EventStore* store, std::string folder, Instant now,
                               bool attendeePages) {
  if (!store || !session) throw Err("No event store");
  // Everything is read before the first wait: a copy of the session and its log, so a session
  // changed or deleted meanwhile changes nothing of what this export writes. Reading the log is
  // one query; decoding it, building the documents and writing the files run off the main
  // thread, in a store of their own.
  DetachedTalks detached = DetachedTalks::of(*session, store);
  session.reset();
  const fs::path target(folder);
  auto prepare = [detached = std::move(detached), target, now, attendeePages]() {
    const std::shared_ptr<Session>& copy = detached.sessions.front();
    EventStore own(true, std::nullopt, false);
    detached.insertInto(own);
    const std::string bundle = QuorvellaBundle::encode(QuorvellaBundle::document(*copy, &own, now));
    const std::optional<RecapArtifact> recap = copy->recap();
    const bool released = recap && recap->status == RecapArtifact::Status::released && attendeePages;
    Prepared out{RecapDocument(*copy, own), ExportStaging::make(target), {}, {}};
    try {
      const RecapDocument& document = out.document;
      auto put = [&out](const std::string& name, std::string_view bytes) {
        writeAtomically(out.staging / name, bytes);
        out.written.push_back(name);
      };
      put("session.json", bundle);
      put("questions.csv", document.questionsCSV());
      put("transcript.csv", document.transcriptCSV());
      put("polls.csv", document.pollsCSV());
      put("replies.csv", document.repliesCSV());
      put("session.md", document.markdown());
      out.pdfs.emplace_back("session.pdf", document.presenterHTML());
      if (released) {
        for (const std::string& lang : document.languages) {
          if (!safeFilePart(lang)) continue;
          std::string page = document.onePagerHTML(lang);
          put("recap-" + lang + ".html", page);
          out.pdfs.emplace_back("recap-" + lang + ".pdf", std::move(page));
        }
      }
    } catch (const Err& e) {
      ExportStaging::discard(out.staging);
      throw Err(std::string(e.what()) + " The export folder " + target.string() + " was left as it was.");
    } catch (...) {
      ExportStaging::discard(out.staging);
      throw;
    }
    return out;
  };
  Prepared prepared = co_await offMain(exportThread(), std::move(prepare));

  // From here a quit moves in what is written instead of leaving it to be thrown away.
  static const bool quitStep = (quit::addStep(quit::Kind::drain, [](quit::Clock::time_point) { return keepUnderWay(); }), true);
  (void)quitStep;
  auto state = std::make_shared<UnderWay>();
  state->staging = prepared.staging;
  state->target = target;
  // A scripted run stages in its scratch folder: from here, where a quit moves in what is
  // written, that folder stays until this export's last move. One still being written when the
  // quit comes has nothing the quit keeps, and goes with the folder.
  state->scratch = HeldFolder::use(ExportStaging::root());
  for (const auto& [name, page] : prepared.pdfs) state->pdfs.push_back(name);
  underWay().push_back(state);
  // A quit that has begun takes it: no new renderer is started for it, and nothing more is
  // written into a folder that may be moved in already.
  constexpr const char* quitting = "Quorvella quit before the export was finished; what was written is kept.";

  // The PDFs, each on the renderer once more when the renderer went away; the first that fails
  // twice (or fails in itself) ends the export, and it and those after it are missing.
  std::optional<std::string> failure;
  std::vector<std::string> missing;
  for (auto& [name, page] : prepared.pdfs) {
    if (failure) {
      missing.push_back(name);
      continue;
    }
    std::optional<QByteArray> pdf;
    for (int attempt = 1; attempt <= 2 && !pdf && !failure; ++attempt) {
      if (quit::begun() || state->taken) throw Err(quitting);
      try {
        pdf = co_await pdfOf(page);
      } catch (const RendererLost& e) {
        if (attempt == 2) failure = e.what();
        else log(std::string("recap export: ") + name + ": " + e.what() + " Trying it once more.");
      } catch (const std::exception& e) {
        failure = e.what();
      }
      if (state->taken) throw Err(quitting);
    }
    if (!pdf) {
      missing.push_back(name);
      continue;
    }
    try {
      writeAtomically(prepared.staging / name, std::string_view(pdf->constData(), static_cast<std::size_t>(pdf->size())));
    } catch (const Err& e) {
      forget(state);
      ExportStaging::discard(prepared.staging);
      throw Err(std::string(e.what()) + " The export folder " + target.string() + " was left as it was.");
    }
    prepared.written.push_back(name);
    state->made.push_back(name);
  }
  if (quit::begun() || state->taken) throw Err(quitting);
  forget(state);
  // Without the renderer (missing, broken, or lost twice) the files that need none still go in;
  // each PDF is there whole or not at all.
  auto finish = [staging = prepared.staging, target, missing, scratch = std::move(state->scratch)]() mutable {
    try {
      ExportStaging::commit(staging, target);
      // An earlier export's PDF of the same name would stand beside files it does not match.
      for (const std::string& name : missing) {
        std::error_code gone;
        fs::remove(target / name, gone);
      }
    } catch (...) {
      ExportStaging::discard(staging);
      scratch.reset();
      throw;
    }
    scratch.reset();
    return true;
  };
  co_await offMain(exportThread(), std::move(finish));
  if (failure) throw PartialExport(target.string(), std::move(prepared.written), std::move(missing), *failure);
  co_return folder;
}

}  // namespace qv::PresenterExport
