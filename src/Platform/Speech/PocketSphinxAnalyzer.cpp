#include "Platform/Speech/PocketSphinxAnalyzer.h"

#include <pocketsphinx.h>
#include <sphinxbase/err.h>
#include <sphinxbase/ngram_model.h>

#include <QFuture>
#include <QPromise>
#include <qcoro/qcorofuture.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <set>
#include <sstream>

#include "Platform/ServiceThread.h"
#include "Platform/ThreadPriority.h"
#include "Shared/Foundation/Err.h"
#include "Shared/Foundation/Text.h"

namespace qv::speech {

namespace {

// Below the presenter's window; one step above the recording's encoder (5), which may fall behind.
constexpr int decoderNice = 2;

// A hint word missing from the language model joins it with this weight relative to the uniform
// distribution over the vocabulary: likelier than most rare words, far below function words.
constexpr float kHintWeight = 1.0f;

const char* kHintSearch = "hints";
// The search the decoder builds from "-lm" (asking the decoder for its current search name
// leaks in this library version, so the name is spelled out).
const char* kDefaultSearch = "_default";

// Hint texts cut into lower-case words as the pronunciation dictionary spells them.
std::vector<std::string> hintWords(const std::vector<std::string>& hints) {
  std::vector<std::string> words;
  std::set<std::string> seen;
  for (const auto& hint : hints) {
    std::string word;
    auto flush = [&] {
      if (!word.empty() && seen.insert(word).second) words.push_back(word);
      word.clear();
    };
    for (char c : asciiLowercased(hint)) {
      if (std::isalnum(static_cast<unsigned char>(c)) || c == '\'') {
        word.push_back(c);
      } else {
        flush();
      }
    }
    flush();
  }
  return words;
}

// Resolves a QFuture<void> on the main thread, after everything posted before it.
struct Latch {
  std::shared_ptr<QPromise<void>> promise = std::make_shared<QPromise<void>>();
  Latch() { promise->start(); }
  QFuture<void> future() const { return promise->future(); }
  void open() const { promise->finish(); }
};

}  // namespace

PocketSphinxAnalyzer::PocketSphinxAnalyzer(SpeechModel model)
    : model_(std::move(model)), mainContext_(std::make_unique<QObject>()) {}

PocketSphinxAnalyzer::~PocketSphinxAnalyzer() {
  if (input_) input_->shutdown();
  if (worker_.joinable()) worker_.join();
  if (!decoder_) return;
  // Freeing the models takes a while; nothing of the decoder is shared, so it goes elsewhere. (The
  // finishing step drains what is still queued when the application ends.)
  static ServiceThread& teardown = ServiceThread::forProcess("quorvella.speech.free", [] {});
  teardown.post([decoder = decoder_] { ps_free(decoder); });
}

void PocketSphinxAnalyzer::post(std::function<void()> work) {
  QMetaObject::invokeMethod(mainContext_.get(), std::move(work), Qt::QueuedConnection);
}

QCoro::Task<void> PocketSphinxAnalyzer::prepare(std::vector<std::string> contextualStrings) {
  if (const auto missing = model_.missingPart(); !missing.empty())
    throw Err("The speech model for " + model_.locale.identifier() + " in " + model_.folder + " has no " + missing);
  if (decoder_ || worker_.joinable()) throw Err("The speech analyser is already prepared");

  // Loading the model takes a while: it runs off the main thread.
  auto error = std::make_shared<std::string>();
  auto boosted = std::make_shared<int>(0);
  auto decoder = std::make_shared<ps_decoder_t*>(nullptr);
  Latch latch;
  std::thread loader([this, error, boosted, decoder, latch, hints = std::move(contextualStrings)] {
    runAsBackgroundWork(decoderNice);  // going live draws the Control room meanwhile
    // The library's own chatter stays out of our log. Its log target is one process-wide
    // setting, so it is switched off once, never reopened per decoder while others decode.
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", model_.acousticModel.c_str(), "-lm",
                                   model_.languageModel.c_str(), "-dict", model_.dictionary.c_str(),
                                   static_cast<char*>(nullptr));
    ps_decoder_t* ps = config ? ps_init(config) : nullptr;
    if (config) cmd_ln_free_r(config);
    if (!ps) {
      *error = "The speech model for " + model_.locale.identifier() + " in " + model_.folder + " could not be loaded";
    } else {
      // Hint words: the n-gram model offers no run-time boost of words it already holds, so those
      // are left as they are. A hint the dictionary can pronounce but the language model lacks
      // would never be recognized: it joins the model as a unigram (kHintWeight). Hints the
      // dictionary cannot pronounce (most names) are ignored: this decoder has no
      // letter-to-sound rules to spell them.
      ngram_model_t* lm = ps_get_lm(ps, kDefaultSearch);  // the search's model set
      ngram_model_t* base = nullptr;  // the model read from "-lm", inside the set
      if (lm) {
        ngram_model_set_iter_t* it = ngram_model_set_iter(lm);
        const char* name = nullptr;
        if (it) {
          base = ngram_model_set_iter_model(it, &name);
          ngram_model_set_iter_free(it);
        }
      }
      int added = 0;
      if (lm && base) {
        for (const auto& word : hintWords(hints)) {
          char* pron = ps_lookup_word(ps, word.c_str());
          if (!pron) continue;
          std::free(pron);
          if (ngram_wid(base, word.c_str()) != ngram_unknown_wid(base)) continue;
          if (ngram_model_add_word(lm, word.c_str(), kHintWeight) != NGRAM_INVALID_WID) ++added;
        }
        if (added > 0) {
          if (ps_set_lm(ps, kHintSearch, lm) < 0 || ps_set_search(ps, kHintSearch) < 0) {
            *error = "The speech model could not take the hint words";
          }
        }
      }
      *boosted = added;
      *decoder = ps;
    }
    QMetaObject::invokeMethod(mainContext_.get(), [latch] { latch.open(); }, Qt::QueuedConnection);
  });
  co_await latch.future();
  loader.join();
  decoder_ = *decoder;
  boosted_ = *boosted;
  if (!error->empty()) throw Err(*error);
}

void PocketSphinxAnalyzer::start(std::shared_ptr<AnalyzerInput> input, ResultHandler onResult, EndHandler onEnd) {
  if (!decoder_ || worker_.joinable() || !input) return;
  input_ = std::move(input);
  onResult_ = std::move(onResult);
  onEnd_ = std::move(onEnd);
  worker_ = std::thread([this] { run(); });
}

QCoro::Task<void> PocketSphinxAnalyzer::finalize() {
  if (!input_ || ended_) co_return;
  Latch latch;
  input_->requestFinalize([this, latch] { post([latch] { latch.open(); }); });
  co_await latch.future();
}

QCoro::Task<void> PocketSphinxAnalyzer::finalizeAndFinishThroughEndOfInput() {
  if (!input_) co_return;
  if (!ended_) {
    Latch latch;
    endWaiters_.push_back([latch] { latch.open(); });
    input_->finish();
    co_await latch.future();
  }
  if (worker_.joinable()) worker_.join();
}

bool PocketSphinxAnalyzer::endUtterance() {
  if (ps_end_utt(decoder_) < 0) return false;
  const char* hyp = ps_get_hyp(decoder_, nullptr);
  std::string text = hyp ? hyp : "";
  post([this, text = std::move(text)] {
    if (onResult_) onResult_({text, true});
  });
  inUtterance_ = false;
  lastPartial_.clear();
  return ps_start_utt(decoder_) >= 0;
}

void PocketSphinxAnalyzer::run() {
  // Decoding keeps up with speech by throughput; the presenter's window and the stage clock
  // take a core first when they wake.
  runAsBackgroundWork(decoderNice);
  runDecoder();
  // Nobody waits forever on a settling request the decoder will never take.
  for (auto& done : input_->takeFinalizeRequests()) done();
}

void PocketSphinxAnalyzer::runDecoder() {
  auto finish = [this](std::optional<std::string> error) {
    post([this, error = std::move(error)] {
      if (ended_) return;
      ended_ = true;
      if (onEnd_) onEnd_(error);
      auto waiters = std::move(endWaiters_);
      for (auto& w : waiters) w();
    });
  };
  if (ps_start_utt(decoder_) < 0) return finish("The speech decoder could not start");
  std::vector<int16> samples;
  for (;;) {
    auto item = input_->take();
    switch (item.kind) {
      case AnalyzerInput::Item::Kind::shutdown: return;
      case AnalyzerInput::Item::Kind::finalize:
        if (inUtterance_ && !endUtterance()) return finish("The speech decoder failed");
        item.finalized();
        break;
      case AnalyzerInput::Item::Kind::endOfInput:
        if (inUtterance_) {
          if (!endUtterance()) return finish("The speech decoder failed");
        }
        ps_end_utt(decoder_);
        return finish(std::nullopt);
      case AnalyzerInput::Item::Kind::audio: {
        const auto& buffer = *item.buffer;
        if (buffer.format != bestAvailableAudioFormat()) break;  // not ours to read
        samples.resize(buffer.samples.size());
        std::transform(buffer.samples.begin(), buffer.samples.end(), samples.begin(), [](float s) {
          return int16(std::lrint(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
        });
        if (ps_process_raw(decoder_, samples.data(), samples.size(), FALSE, FALSE) < 0)
          return finish("The speech decoder could not read the audio");
        const bool speech = ps_get_in_speech(decoder_) != 0;
        if (speech) inUtterance_ = true;
        if (inUtterance_ && speech) {
          const char* hyp = ps_get_hyp(decoder_, nullptr);
          std::string text = hyp ? hyp : "";
          if (text != lastPartial_) {
            lastPartial_ = text;
            post([this, text = std::move(text)] {
              if (onResult_) onResult_({text, false});
            });
          }
        } else if (inUtterance_ && !endUtterance()) {
          return finish("The speech decoder failed");
        }
        break;
      }
    }
  }
}

}  // namespace qv::speech
